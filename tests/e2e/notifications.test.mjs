// Desktop notifications through the real program: a message that its sender recalled before
// the program first fetched it is never shown on the desktop by its text. Alone it announces
// nothing; as the last new message it reads as the line the conversation shows in its place.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startNotificationWatcher } from './desktop-notifications.mjs';
import { callService as service, holdNext, makeHome, servicePort, startApp, startDevService, waitFor, waitUntilHeld } from './harness.mjs';
import { quietDialogs, signIn } from './page-actions.mjs';

const AB = 'c-alice-bob';
const AB_MESSAGES = `/api/conversations/${AB}/messages`;

const control = (path, body = {}) => service('POST', path, body);
const fromBob = (content) => control('/__test/messages', { conversation_id: AB, sender_id: 'u-bob', content });
const recallAsBob = (id) => service('POST', `${AB_MESSAGES}/${id}/recall`, {}, 'token-bob');

// Bob writes and recalls while the next read of the conversation's messages waits at the
// service, so the pass that reads them finds the recall already made.
async function whileTheReadIsHeld(act) {
  await holdNext('GET', AB_MESSAGES);
  await act();
  // Bob's frames start the pass that meets the hold, or the page's 30-second cycle does.
  await waitUntilHeld(1, "Alice's pass at the messages read");
  await control('/__test/release');
}

describe('desktop notifications of recalled messages', { timeout: 300000 }, () => {
  let dev;
  let notifications;
  let app;
  before(async () => {
    notifications = await startNotificationWatcher();
    dev = await startDevService({ port: servicePort });
    app = await startApp({ home: makeHome() });
    await quietDialogs(app);
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
    notifications?.stop();
  });

  test('show the recalled line, never the text', async () => {
    await signIn(app);
    assert.deepEqual(await app.invoke('sync_all', {}), { ok: true, value: null });

    await whileTheReadIsHeld(async () => recallAsBob((await fromBob('oops, recalled alone')).id));
    await whileTheReadIsHeld(async () => {
      await fromBob('hello Alice');
      await recallAsBob((await fromBob('oops, recalled last')).id);
    });
    const fromBobsChat = () => notifications.shown().filter((n) => n.summary === 'kelo · Bob');
    await waitFor(() => fromBobsChat().length > 0, { timeout: 60000, what: 'the notification of the second pass' });
    await fromBob('a barrier: every pass before it has ended');
    await waitFor(() => fromBobsChat().some((n) => n.body.includes('barrier')), { timeout: 60000, what: 'the barrier' });
    assert.deepEqual(
      fromBobsChat().map((n) => n.body),
      ['Bob撤回了一条消息', 'a barrier: every pass before it has ended'],
    );
  });
});
