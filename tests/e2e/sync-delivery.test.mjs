// Sync passes through the real program when timing is unkind: a peer's message that reaches the
// service a moment before mine is still fetched, once; and a pass of Alice that waits on a reply
// while she signs out and Carol signs in leaves Carol's store and Carol's desktop alone.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { startNotificationWatcher } from './desktop-notifications.mjs';
import {
  callService as service,
  holdNext,
  makeHome,
  serviceOrigin,
  servicePort,
  startApp,
  startDevService,
  waitFor,
  waitUntilHeld,
} from './harness.mjs';
import { fill, openConversation, quietDialogs, rowWith, signIn, signOut, text, write } from './page-actions.mjs';

const AB = 'c-alice-bob';
const AB_MESSAGES = `/api/conversations/${AB}/messages`;

const control = (path, body = {}) => service('POST', path, body);
const requests = async () => (await service('GET', '/__test/requests')).requests;
const post = (fields) => control('/__test/messages', fields);

// The after_id of every messages read of Alice and Bob's conversation, in order (0 for none).
const afterIds = async () =>
  (await requests())
    .filter((r) => r.method === 'GET' && r.target.startsWith(AB_MESSAGES))
    .map((r) => Number(new URL(r.target, serviceOrigin).searchParams.get('after_id') ?? 0));

const storedIn = async (app, convId) => (await app.invoke('local_messages', { convId, limit: 1000 })).value;

describe('sync passes through the real program when timing is unkind', { timeout: 900000 }, () => {
  let dev;
  let notifications;
  let app;
  before(async () => {
    notifications = await startNotificationWatcher();
    dev = await startDevService({ port: servicePort });
  });
  beforeEach(async () => {
    await app?.close();
    await control('/__test/reset');
    app = await startApp({ home: makeHome() });
    await quietDialogs(app);
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
    notifications?.stop();
  });

  test("Bob's message that lands a moment before Alice's is fetched, and every message is asked for once", async () => {
    await signIn(app);
    await openConversation(app, 'Bob');
    // No pass runs once this one has ended, but for the page's 30-second cycle.
    assert.deepEqual(await app.invoke('sync_all', {}), { ok: true, value: null });
    const { messages } = await service('GET', AB_MESSAGES, undefined, 'token-alice');
    const readUpTo = messages[messages.length - 1].id;
    await service('DELETE', '/__test/requests');

    // Alice presses Enter; her send waits at the service. Bob's message gets in first, and the
    // pass its frame starts waits at its first read.
    await holdNext('POST', AB_MESSAGES);
    await write(app, 'mine, a moment later');
    await waitUntilHeld(1, "Alice's send at the service");
    await holdNext('GET', '/api/conversations');
    const bobs = await post({ conversation_id: AB, sender_id: 'u-bob', content: "Bob's, a moment earlier" });
    await waitUntilHeld(2, 'a pass of Alice at the service');

    // Alice's send is answered and stored, then the pass goes on.
    await control('/__test/release', { method: 'POST', path: AB_MESSAGES });
    await waitFor(async () => (await rowWith(app, 'mine, a moment later'))?.text.includes('✓'), { what: 'the sent row' });
    const mine = (await storedIn(app, AB)).find((m) => m.content === 'mine, a moment later');
    assert.equal(mine.id, bobs.id + 1);
    await control('/__test/release');
    await waitFor(() => rowWith(app, "Bob's, a moment earlier"), { what: "Bob's message in the open conversation" });
    assert.deepEqual(
      (await storedIn(app, AB)).filter((m) => m.id > readUpTo).map((m) => [m.id, m.content]).sort(([a], [b]) => a - b),
      [[bobs.id, "Bob's, a moment earlier"], [mine.id, 'mine, a moment later']],
    );

    // Later passes ask for what is newer than both: each message was asked for once.
    assert.deepEqual(await app.invoke('sync_all', {}), { ok: true, value: null });
    const asked = await afterIds();
    assert.equal(asked[0], readUpTo, `the reads after the send asked after ${asked.join(', ')}`);
    assert.ok(asked.length >= 2);
    for (const afterId of asked.slice(1)) assert.equal(afterId, mine.id, `later reads asked after ${asked.join(', ')}`);
  });

  for (const { name, held } of [
    { name: 'its friends read', held: '/api/friends' },
    { name: "a conversation's messages read", held: AB_MESSAGES },
  ]) {
    test(`a pass of Alice held on ${name} while Carol signs in leaves Carol's store and desktop alone`, async () => {
      const marker = `for Alice only, held on ${name}`;
      await signIn(app);
      // Bob's message starts a pass of Alice (through the realtime connection, or the page's own
      // cycle), which waits at the held read.
      await holdNext('GET', held);
      await post({ conversation_id: AB, sender_id: 'u-bob', content: marker });
      await waitUntilHeld(1, `Alice's pass at ${held}`);

      await signOut(app);
      await fill(app, '.login-card input[type=text], .login-card input:not([type])', 'carol');
      await fill(app, '.login-card input[type=password]', 'carol123');
      await app.click('.login-card .primary');
      await waitFor(async () => (await app.invoke('kv_get', { key: 'user' })).value?.includes('u-carol'), {
        what: "Carol's store in place",
      });
      // Alice's pass goes on with Carol signed in; Carol's first pass waits for it to end.
      await control('/__test/release');
      await waitFor(async () => (await text(app, '.conv-list'))?.includes('Team'), { what: "Carol's conversation list" });

      // A message for Carol, which her next pass announces: whatever Alice's pass would have
      // shown was raised before it.
      await post({ conversation_id: 'g-team', sender_id: 'u-bob', content: 'for Carol' });
      assert.deepEqual(await app.invoke('sync_all', {}), { ok: true, value: null });
      await waitFor(() => notifications.shown().some((n) => n.body === 'for Carol'), { what: "Carol's notification" });
      assert.deepEqual(notifications.shown().filter((n) => n.body.includes(marker)), []);

      // Carol's store holds Carol's world only.
      const conversations = (await app.invoke('local_conversations', {})).value.map((c) => c.id).sort();
      assert.deepEqual(conversations, ['c-alice-carol', 'g-team', 'g-weekend']);
      assert.deepEqual(await storedIn(app, AB), []);
    });
  }
});
