// Sending through the real program when timing is unkind: a kill while the service is silent
// (also while a second line waits for the first), a burn message that waits out a 503, a reply
// that breaks off after its head, a kill while a reply's body drips in, and another user signing
// in while a send waits for its answer.
// Each time the service ends up holding the message exactly once, from the user who wrote it,
// and the writer's conversation shows it once.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, beforeEach, describe, test } from 'node:test';

import { callService as service, holdNext, makeHome, servicePort, startApp, startDevService, waitFor, waitUntilHeld } from './harness.mjs';
import { alerts, openConversation, quietDialogs, rowWith, shot, shots, signIn, signOut, write } from './page-actions.mjs';

const SEND_PATH = '/api/conversations/c-alice-bob/messages';

const control = (path, body = {}) => service('POST', path, body);

// The posts of this text that reached the service, handled or not.
const postsOf = async (content) =>
  (await service('GET', '/__test/requests')).requests.filter(
    (r) => r.method === 'POST' && r.target === SEND_PATH && JSON.parse(r.body).content === content,
  );

// The messages with this text that the service holds in Alice and Bob's conversation.
const heldBy = async (content) =>
  (await service('GET', SEND_PATH, undefined, 'token-alice')).messages.filter((m) => m.content === content);

// The rows with this text in the active store's copy of the conversation, pending ones included.
const storedRows = async (app, content) =>
  (await app.invoke('local_messages', { convId: 'c-alice-bob', limit: 1000 })).value.filter((m) => m.content === content);

const holdNextSend = () => holdNext('POST', SEND_PATH);

// Sent once, shown once: the service holds it once and the conversation lists it once, as a
// stored message with the service's id.
async function deliveredOnce(app, content) {
  await waitFor(async () => (await heldBy(content)).length > 0, { timeout: 90000, what: `"${content}" at the service` });
  await waitFor(
    async () => {
      const rows = await storedRows(app, content);
      return rows.length === 1 && rows[0].id > 0;
    },
    { timeout: 90000, what: `"${content}" stored with its service id` },
  );
  assert.equal((await heldBy(content)).length, 1, 'held once by the service');
}

describe('sending through the real program when timing is unkind', { timeout: 900000 }, () => {
  let dev;
  let app;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    dev = await startDevService({ port: servicePort });
  });
  beforeEach(() => control('/__test/reset'));
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  async function startAlice(home = makeHome()) {
    await app?.close();
    app = await startApp({ home });
    await quietDialogs(app);
    await signIn(app);
    await openConversation(app, 'Bob');
    return home;
  }

  test('a line sent while the service is silent survives a kill and goes out once, from the outbox', async () => {
    const line = 'written before the kill';
    const home = await startAlice();
    await control('/__test/mode', { mode: 'silent' });
    await write(app, line);
    await waitFor(async () => (await rowWith(app, line))?.text.includes('⏳'), { what: 'the pending row' });
    assert.equal(await app.execute("return document.querySelector('.chat-input textarea').value"), '');
    await waitFor(async () => (await postsOf(line)).length === 1, { what: 'the send at the service' });
    await shot(app, 'send-silent-pending.png');
    assert.ok(app.kill() > 0, 'the program was found');
    await app.close();
    app = undefined;

    await control('/__test/mode', { mode: 'normal' });
    app = await startApp({ home });
    // Signed in still: the page's first pass posts the queued row.
    await deliveredOnce(app, line);
    assert.equal((await postsOf(line)).length, 2, 'the silent post, never handled, and the resend');
    await openConversation(app, 'Bob');
    await waitFor(async () => (await rowWith(app, line))?.text.includes('✓'), { what: 'the sent row' });
  });

  test('two lines typed quickly while the service is silent survive a kill and go out once each, in order', async () => {
    const lines = ['the first of two quick lines', 'the second of two quick lines'];
    const home = await startAlice();
    await control('/__test/mode', { mode: 'silent' });
    for (const line of lines) await write(app, line);
    for (const line of lines) {
      await waitFor(async () => (await rowWith(app, line))?.text.includes('⏳'), { what: `"${line}" pending` });
    }
    await waitFor(async () => (await postsOf(lines[0])).length === 1, { what: 'the first send at the service' });
    // The second waits in the store for the first, which the service never answers.
    assert.equal((await postsOf(lines[1])).length, 0, 'the second was posted before the first settled');
    await shot(app, 'send-two-silent-pending.png');
    assert.ok(app.kill() > 0, 'the program was found');
    await app.close();
    app = undefined;

    await control('/__test/mode', { mode: 'normal' });
    app = await startApp({ home });
    for (const line of lines) await deliveredOnce(app, line);
    const [first, second] = await Promise.all(lines.map(async (line) => (await heldBy(line))[0]));
    assert.ok(first.id < second.id, `in the order they were typed: ${first.id}, ${second.id}`);
    assert.equal((await postsOf(lines[1])).length, 1, 'the second was posted once, after the restart');
  });

  test('a burn message that waited out a 503 is sent as a burn message', async () => {
    const line = 'burn after the outage';
    await startAlice();
    await control('/__test/mode', { mode: 'unavailable' });
    await app.click('.chat-input .plus-btn');
    await waitFor(() => app.execute("return [...document.querySelectorAll('.plus-grid button')].some((b) => b.innerText.includes('🔥'))"), {
      what: 'the attachment panel',
    });
    await app.execute("[...document.querySelectorAll('.plus-grid button')].find((b) => b.innerText.includes('🔥')).click()");
    await write(app, line);
    await waitFor(async () => (await rowWith(app, line))?.text.includes('⏳'), { what: 'the pending row' });
    const [queued] = await storedRows(app, line);
    assert.equal(queued.burnAfterReading, true, 'the pending row keeps the flag');

    await control('/__test/mode', { mode: 'normal' });
    // The page's own passes retry the outbox.
    await deliveredOnce(app, line);
    const [kept] = await heldBy(line);
    assert.equal(kept.burn_after_reading, true);
    const posts = await postsOf(line);
    assert.ok(posts.length >= 2, 'refused once, then resent');
    for (const post of posts) assert.equal(JSON.parse(post.body).burn_after_reading, true);
  });

  test('a send whose reply breaks off after its head is shown once and not offered again', async () => {
    const line = 'reply cut after the head';
    await startAlice();
    await holdNextSend();
    await write(app, line);
    await waitUntilHeld(1, 'the send held at the service');
    await control('/__test/release', { mode: 'cut-body' });

    await deliveredOnce(app, line);
    await waitFor(async () => (await rowWith(app, line))?.text.includes('✓'), { what: 'the sent row' });
    assert.deepEqual(await alerts(app), []);
    assert.equal(await app.execute("return document.querySelector('.chat-input textarea').value"), '');
    assert.equal((await postsOf(line)).length, 1);
    await shot(app, 'send-reply-cut.png');
  });

  test('a kill while the body of the answer drips in leaves nothing to post again', async () => {
    const line = 'killed while its answer dripped in';
    const home = await startAlice();
    await holdNextSend();
    await write(app, line);
    await waitUntilHeld(1, 'the send held at the service');
    await control('/__test/release', { mode: 'drip' });
    // The head of the answer says the service has it: from then on no row waits to be posted
    // (the message itself may be in already, brought by the realtime push).
    await waitFor(async () => (await heldBy(line)).length === 1 && (await storedRows(app, line)).every((row) => row.id > 0), {
      what: 'the queued row gone while the body drips in',
    });
    assert.ok(app.kill() > 0, 'the program was found');
    await app.close();
    app = undefined;

    app = await startApp({ home });
    // The first pass brings it with its service id.
    await deliveredOnce(app, line);
    assert.equal((await postsOf(line)).length, 1, 'posted once');
    await openConversation(app, 'Bob');
    await waitFor(async () => (await rowWith(app, line))?.text.includes('✓'), { what: 'the sent row' });
  });

  for (const { name, release, posts } of [
    { name: 'accepted', release: 'normal', posts: 1 },
    { name: 'refused with a 503', release: 'unavailable', posts: 2 },
  ]) {
    test(`a send of Alice ${name} after Carol signed in stays Alice's`, async () => {
      const line = `sent before the switch, ${name}`;
      await startAlice();
      await holdNextSend();
      await write(app, line);
      await waitUntilHeld(1, 'the send held at the service');
      await signOut(app);
      await signIn(app, 'carol', 'carol123');
      await control('/__test/release', { mode: release });
      await waitUntilHeld(0, 'the release');

      // Carol's passes never see or post it; her store has no trace of it.
      assert.deepEqual(await app.invoke('sync_all', {}), { ok: true, value: null });
      assert.deepEqual(await storedRows(app, line), []);
      assert.deepEqual(
        (await postsOf(line)).map((r) => r.headers.authorization),
        ['Bearer token-alice'],
      );

      await signOut(app);
      await signIn(app);
      await deliveredOnce(app, line);
      const sent = await postsOf(line);
      assert.equal(sent.length, posts);
      for (const post of sent) assert.equal(post.headers.authorization, 'Bearer token-alice');
    });
  }
});
