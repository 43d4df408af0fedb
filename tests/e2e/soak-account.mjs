// The delivery soak's account: what the service and each member's store hold at the end,
// against every line whose Enter cleared a box, with the service's request log (which request
// made which copy, and whether it was answered) and the times of every kill.
//
// Every such line must be held by the service exactly once, in its own chat and from its own
// sender. A second copy is excused only where no program can prevent it:
// - the sender's program was killed after the request that made the copy before went out and
//   before its answer could have been written to the store (at most ANSWER_TO_STORE_MS after
//   the answer left the service), and the next copy was posted after its restart;
// - the service was killed after it kept that copy and before its answer went out, and the next
//   copy was posted after that.
// Anything else, and every line lost, is a fault, told with what happened around it.

// The longest an answer may take from leaving the service to being written in the program's
// store; a program killed later than this after the answer has no excuse for a second copy.
const ANSWER_TO_STORE_MS = 5000;

const MESSAGE_POST = /^\/api\/conversations\/([^/?]+)\/messages$/;

// The message posts of the request log, one record each: when it was received, refused,
// handled (with the id of the message it made), answered or cut off, and by which run.
function messagePosts(log) {
  const byKey = new Map();
  for (const line of log) {
    if (line.event === 'started') continue;
    const key = `${line.run}/${line.seq}`;
    if (line.event === 'received') {
      const chat = line.method === 'POST' && MESSAGE_POST.exec(line.target)?.[1];
      if (chat) byKey.set(key, { run: line.run, chat: decodeURIComponent(chat), user: line.user, content: line.content, receivedAt: line.at });
      continue;
    }
    const post = byKey.get(key);
    if (!post) continue;
    if (line.event === 'refused') post.refused = line.mode;
    if (line.event === 'handled') Object.assign(post, { handledAt: line.at, status: line.status, id: line.id });
    if (line.event === 'answered') post.answeredAt = line.at;
    if (line.event === 'cut') post.cutAt = line.at;
  }
  return [...byKey.values()];
}

// soak: { t0, typed: Map(text -> {text, sender, chat, enters: [{at, cleared}], givenBack}),
//         kills: [{user, at, restartedAt}], serviceRuns: [{startedAt, killedAt}],
//         faults: [{fault, at, until}] }
// world: { service: {chat: [message]}, stores: {user: {chat: [message]}}, log: [line] }
export function deliveryAccount(soak, world) {
  const at = (ms) => (ms === undefined ? '-' : `+${((ms - soak.t0) / 1000).toFixed(2)}s`);
  const posts = messagePosts(world.log);
  const runs = world.log.filter((line) => line.event === 'started').map((line) => line.run);
  const killedAt = new Map(runs.map((run, i) => [run, soak.serviceRuns[i]?.killedAt]));

  const describePost = (post) =>
    `${at(post.receivedAt)} POST` +
    (post.refused ? ` refused (${post.refused})` : '') +
    (post.handledAt ? ` kept as id ${post.id} (status ${post.status}) ${at(post.handledAt)}` : '') +
    (post.answeredAt ? ` answered ${at(post.answeredAt)}` : '') +
    (post.cutAt ? ` cut off ${at(post.cutAt)}` : '') +
    (killedAt.get(post.run) ? ` [service of this request killed ${at(killedAt.get(post.run))}]` : '');

  // What happened around a line, for the account of a fault.
  const story = (line, linePosts) => {
    const first = Math.min(...line.enters.map((e) => e.at));
    const last = Math.max(first, ...linePosts.map((p) => p.receivedAt));
    const near = (t) => t >= first - 5000 && t <= last + 5000;
    // The sender's kills nearby, and the first after the Enter wherever it falls.
    const kills = soak.kills.filter((k) => k.user === line.sender && (near(k.at) || k === soak.kills.find((n) => n.user === line.sender && n.at > first)));
    const faults = soak.faults.filter((f) => near(f.at) || near(f.until));
    return [
      `"${line.text}" from ${line.sender} in ${line.chat}: Enter ${line.enters.map((e) => `${at(e.at)}${e.cleared ? '' : ' (box kept it)'}`).join(', ')}` +
        (line.givenBack ? `, given back ${line.givenBack} time(s)` : ''),
      ...(linePosts.length > 0 ? linePosts.map((p) => `  ${describePost(p)}`) : ['  no request of it reached the service']),
      ...kills.map((k) => `  ${line.sender}'s program killed ${at(k.at)}, started again ${at(k.restartedAt)}`),
      ...faults.map((f) => `  service ${f.fault} ${at(f.at)} to ${at(f.until)}`),
    ].join('\n');
  };

  // Why a second copy is excused, or undefined when it is not.
  const excuse = (line, made, next) => {
    // The kill of the program that made the request: the first after it, or the one whose
    // restart it came before (a request sent just before a kill may be read a moment after).
    const kill = soak.kills.find((k) => k.user === line.sender && k.restartedAt > made.receivedAt);
    const times = `posted ${at(made.receivedAt)}, kept ${at(made.handledAt)}, ` +
      `${made.answeredAt ? `answered ${at(made.answeredAt)}` : `cut off ${at(made.cutAt)}`}, posted again ${at(next.receivedAt)}`;
    if (kill && next.receivedAt >= kill.restartedAt &&
        (made.answeredAt === undefined || made.answeredAt >= kill.at - ANSWER_TO_STORE_MS)) {
      return { window: 'program', how: `${times}; ${line.sender}'s program killed ${at(kill.at)}` };
    }
    const serviceKill = killedAt.get(made.run);
    if (serviceKill !== undefined && made.answeredAt === undefined && made.cutAt === undefined &&
        serviceKill >= made.receivedAt && next.receivedAt >= serviceKill) {
      return { window: 'service', how: `${times}; service killed ${at(serviceKill)}` };
    }
    return undefined;
  };

  const faults = [];
  const windowDuplicates = [];
  const allMessages = Object.entries(world.service).flatMap(([chat, messages]) => messages.map((m) => ({ ...m, chat })));
  const expected = [...soak.typed.values()].filter((line) => line.enters.some((e) => e.cleared));
  for (const line of expected) {
    const copies = allMessages.filter((m) => m.content === line.text).sort((a, b) => a.id - b.id);
    const linePosts = posts.filter((p) => p.content === line.text).sort((a, b) => a.receivedAt - b.receivedAt);
    const misfiled = copies.filter((m) => m.chat !== line.chat || m.sender_id !== line.sender);
    if (misfiled.length > 0) {
      faults.push(`held in the wrong chat or from the wrong sender (${misfiled.map((m) => `${m.chat}/${m.sender_id}`).join(', ')}):\n${story(line, linePosts)}`);
      continue;
    }
    if (copies.length === 0) {
      faults.push(`lost:\n${story(line, linePosts)}`);
      continue;
    }
    for (let i = 1; i < copies.length; i += 1) {
      // The request that made the copy before: by its id, or, for a copy kept by a service
      // killed before it could log that, the request of its run that never finished.
      const made =
        linePosts.find((p) => p.id === copies[i - 1].id) ??
        linePosts.find((p) => !p.refused && !p.handledAt && !p.answeredAt && !p.cutAt && killedAt.get(p.run));
      const next = linePosts.find((p) => p.id === copies[i].id) ?? linePosts[linePosts.length - 1];
      const why = made && next && excuse(line, made, next);
      if (why) windowDuplicates.push({ text: line.text, sender: line.sender, ...why });
      else faults.push(`held ${copies.length} times (ids ${copies.map((m) => m.id).join(', ')}):\n${story(line, linePosts)}`);
      if (!why) break;
    }
  }
  const typedTexts = new Set(expected.map((line) => line.text));
  const soakTexts = new Set([...soak.typed.keys()]);
  for (const message of allMessages) {
    if (soakTexts.has(message.content) && !typedTexts.has(message.content)) {
      const line = soak.typed.get(message.content);
      faults.push(`held although its box never cleared:\n${story(line, posts.filter((p) => p.content === line.text))}`);
    }
  }

  // Each member's store holds what the service holds of their chats, once, and nothing queued.
  for (const [user, chats] of Object.entries(world.stores)) {
    for (const [chat, rows] of Object.entries(chats)) {
      const held = new Map(world.service[chat].map((m) => [m.id, m.content]));
      const stored = new Map(rows.filter((m) => m.id > 0).map((m) => [m.id, m.content]));
      const problems = [
        ...rows.filter((m) => m.id < 0).map((m) => `still queued: "${m.content}"`),
        ...[...held].filter(([id]) => !stored.has(id)).map(([id, content]) => `missing id ${id} "${content}"`),
        ...[...stored].filter(([id]) => !held.has(id)).map(([id, content]) => `id ${id} "${content}" that the service does not hold`),
        ...[...stored].filter(([id, content]) => held.has(id) && held.get(id) !== content)
          .map(([id, content]) => `id ${id} as "${content}", the service holds "${held.get(id)}"`),
      ];
      if (problems.length > 0) faults.push(`${user}'s store of ${chat}:\n  ${problems.join('\n  ')}`);
    }
  }

  const received = new Set(allMessages.filter((m) => typedTexts.has(m.content)).map((m) => m.content));
  const faultKinds = {};
  for (const { fault } of soak.faults) faultKinds[fault] = (faultKinds[fault] ?? 0) + 1;
  const figures = {
    typed: expected.length,
    received: received.size,
    windowDuplicates: {
      program: windowDuplicates.filter((d) => d.window === 'program').length,
      service: windowDuplicates.filter((d) => d.window === 'service').length,
    },
    lost: expected.length - received.size,
    givenBack: expected.filter((line) => line.givenBack > 0).length,
    kills: Object.fromEntries(Object.keys(world.stores).map((user) => [user, soak.kills.filter((k) => k.user === user).length])),
    serviceRestarts: soak.serviceRuns.filter((r) => r.killedAt !== undefined).length,
    faults: faultKinds,
    posts: posts.length,
  };
  return { figures, windowDuplicates, faults };
}
