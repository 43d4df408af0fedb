// The realtime connection of the real program against the dev service. The page stays on its
// sign-in screen, so its refresh cycle never runs a sync pass: whatever reaches the store here
// came through the socket.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeHome, servicePort, startApp, startDevService, waitFor } from './harness.mjs';


async function service(method, path, body) {
  const res = await fetch(`http://127.0.0.1:${servicePort}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

const upgrades = async (token) =>
  (await service('GET', '/__test/requests')).requests.filter(
    (r) => r.method === 'UPGRADE' && r.target === `/ws?token=${token}`,
  );

async function signInNatively(app, token) {
  assert.deepEqual(await app.invoke('use_user', { uid: 'u-alice' }), { ok: true, value: null });
  await app.invoke('kv_set', { key: 'user', value: JSON.stringify({ id: 'u-alice' }) });
  await app.invoke('kv_set', { key: 'token', value: token });
}

describe('the realtime connection in the real program', { timeout: 300000 }, () => {
  let dev;
  let app;
  before(async () => {
    dev = await startDevService({ port: servicePort });
    await waitFor(() => dev.output().includes('listening on'), { what: 'the dev service' });
    app = await startApp({ home: makeHome() });
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('a message the service pushes reaches local_messages without sync_all', async () => {
    await signInNatively(app, 'token-alice');
    assert.deepEqual(await app.invoke('start_ws', {}), { ok: true, value: null });
    await waitFor(async () => (await upgrades('token-alice')).length > 0, { what: 'the upgrade' });

    const content = `pushed ${Date.now()}`;
    await service('POST', '/__test/messages', { conversation_id: 'c-alice-carol', sender_id: 'u-carol', content });
    const stored = await waitFor(async () => {
      const listed = await app.invoke('local_messages', { convId: 'c-alice-carol', limit: 500 });
      return listed.ok && listed.value.find((m) => m.content === content);
    }, { what: 'the pushed message in the store' });
    assert.equal(stored.sender_id, 'u-carol');
  });

  test('a token the service does not know ends in one session-expired', async () => {
    // The page answers the event by signing out with an alert and a reload: the alert is silenced
    // (an open one blocks every further script) and the count kept where a reload leaves it.
    await app.executeAsync(`const done = arguments[0];
      window.alert = () => {};
      localStorage.setItem('expired', '0');
      window.keloHost.listenEvent('session-expired', () => {
        localStorage.setItem('expired', String(Number(localStorage.getItem('expired')) + 1));
      }).then(() => done());`);
    await signInNatively(app, 'token-nobody');
    await app.invoke('start_ws', {});
    await waitFor(async () => Number(await app.execute("return localStorage.getItem('expired')")) >= 1, {
      what: 'session-expired',
    });
    assert.equal((await upgrades('token-nobody')).length, 1);
  });
});
