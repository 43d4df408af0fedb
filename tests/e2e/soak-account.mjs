// The delivery soak's account: what the service and each member's store hold at the end,
// against every line whose Enter cleared a box, with the service's request log (which request
// made which copy, and whether it was answered) and the times of every kill.
//
// Every such line must be held by the service exactly once, in its own chat and from its own
// sender. A second copy is excused only where no program can prevent it, the window between
// the service keeping a message and its sender writing the answer:
// - the sender's program was killed before the head of the answer to the request that made
//   the copy before could reach it (the request went out before the kill, the service may read
//   it a moment after), or within ANSWER_TO_STORE_MS of that head, and the next copy was posted
//   after its restart; a body still on its way excuses nothing, the head says the copy is kept;
// - the service was killed in the moment between keeping that copy and answering (its answer
//   never began, so its sender cannot know it was kept), and the next copy was posted after.
// Anything else, and every line lost, is a fault, told with what happened around it.

// The longest the head of an answer may take from leaving the service to its row's removal in
// the program's store (a fraction of a millisecond when the machine is idle, far more on a
// loaded one); a program killed later than this after the head has no excuse for a second copy.
const ANSWER_TO_STORE_MS = 1000;

// How long before its own kill the service may have logged a copy as kept and still have
// been killed before its answer began: the two follow each other in one turn of its loop, so
// a copy kept earlier was answered, at least its head, and its sender knows it is held.
const KEPT_TO_ANSWER_MS = 100;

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
    const answer = made.answeredAt ? `answered ${at(made.answeredAt)}` : made.cutAt ? `cut off ${at(made.cutAt)}` : 'never answered';
    const times = `posted ${at(made.receivedAt)}, kept ${at(made.handledAt)}, ${answer}, posted again ${at(next.receivedAt)}`;
    // The kill of the program that made the request: the first after it, or the one whose
    // restart it came before (a request sent just before a kill may be read a moment after).
    const kill = soak.kills.find((k) => k.user === line.sender && k.restartedAt > made.receivedAt);
    // When the program learnt of the copy: the head of the answer goes out in the turn in
    // which the service logs the copy as kept (a copy not logged as kept was never answered).
    const learnt = made.handledAt ?? made.receivedAt;
    if (kill && kill.at <= learnt + ANSWER_TO_STORE_MS && next.receivedAt >= kill.restartedAt) {
      return { window: 'program', how: `${times}; ${line.sender}'s program killed ${at(kill.at)} (${kill.at - learnt} ms from the head of the answer)` };
    }
    const serviceKill = killedAt.get(made.run);
    if (serviceKill !== undefined && made.answeredAt === undefined && made.cutAt === undefined &&
        (made.handledAt === undefined || made.handledAt >= serviceKill - KEPT_TO_ANSWER_MS) && next.receivedAt >= serviceKill) {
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
    // The request that made each copy: by its id, or, for a copy kept by a service killed
    // before it could log that, the next request of a killed run that never finished.
    const unfinished = linePosts.filter((p) => !p.refused && !p.handledAt && !p.answeredAt && !p.cutAt && killedAt.get(p.run) !== undefined);
    const makers = copies.map((copy) => linePosts.find((p) => p.id === copy.id) ?? unfinished.shift());
    for (let i = 1; i < copies.length; i += 1) {
      const why = makers[i - 1] && makers[i] && excuse(line, makers[i - 1], makers[i]);
      if (!why) {
        faults.push(`held ${copies.length} times (ids ${copies.map((m) => m.id).join(', ')}):\n${story(line, linePosts)}`);
        break;
      }
      windowDuplicates.push({ text: line.text, sender: line.sender, ...why });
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
  const users = Object.keys(world.stores);
  const figures = {
    typed: expected.length,
    typedBy: Object.fromEntries(users.map((user) => [user, expected.filter((line) => line.sender === user).length])),
    // Per chat, what the service holds (seeded messages included) and, for each store, how
    // many messages it holds of it.
    held: Object.fromEntries(Object.entries(world.service).map(([chat, messages]) => [
      chat,
      { service: messages.length, ...Object.fromEntries(users.map((user) => [user, (world.stores[user][chat] ?? []).filter((m) => m.id > 0).length])) },
    ])),
    received: received.size,
    windowDuplicates: {
      program: windowDuplicates.filter((d) => d.window === 'program').length,
      service: windowDuplicates.filter((d) => d.window === 'service').length,
    },
    lost: expected.length - received.size,
    givenBack: expected.filter((line) => line.givenBack > 0).length,
    kills: Object.fromEntries(users.map((user) => [user, soak.kills.filter((k) => k.user === user).length])),
    serviceRestarts: soak.serviceRuns.filter((r) => r.killedAt !== undefined).length,
    faults: faultKinds,
    posts: posts.length,
  };
  return { figures, windowDuplicates, faults };
}
