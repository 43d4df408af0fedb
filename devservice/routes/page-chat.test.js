'use strict';
// Uploads and blocking on the dev service.

const test = require('node:test');
const assert = require('node:assert');
const { createService } = require('../server');

async function started() {
  const service = createService();
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${service.server.address().port}`;
  const call = (method, path, { token = 'token-alice', body, type } = {}) => {
    const headers = { Authorization: `Bearer ${token}` };
    if (type) headers['Content-Type'] = type;
    return fetch(base + path, { method, headers, body });
  };
  const stop = () => new Promise((resolve) => {
    service.server.closeAllConnections();
    service.server.close(resolve);
  });
  return { call, stop };
}

test('an upload is stored under a media path and served back with its type', async (t) => {
  const s = await started();
  t.after(s.stop);
  const res = await s.call('POST', '/api/files?kind=voice&ext=OGG', { body: Buffer.from('OggS…'), type: 'audio/ogg' });
  assert.equal(res.status, 200);
  const { url } = await res.json();
  assert.match(url, /^\/uploads\/voice-u-alice-\d+\.ogg$/);
  const back = await s.call('GET', url);
  assert.equal(back.headers.get('content-type'), 'audio/ogg');
  assert.equal(await back.text(), 'OggS…');
});

test('uploads of an unknown kind, without bytes or without sign-in are refused', async (t) => {
  const s = await started();
  t.after(s.stop);
  const statuses = await Promise.all([
    s.call('POST', '/api/files?kind=exe', { body: 'x' }),
    s.call('POST', '/api/files?kind=file', { body: '' }),
    s.call('POST', '/api/files?kind=file', { body: 'x', token: 'nobody' }),
  ]);
  assert.deepEqual(statuses.map((r) => r.status), [400, 400, 401]);
});

test('blocking a friend ends the friendship and says it was one', async (t) => {
  const s = await started();
  t.after(s.stop);
  const first = await s.call('POST', '/api/blocks/u-bob');
  assert.deepEqual(await first.json(), { was_friend: true });
  const again = await s.call('POST', '/api/blocks/u-bob');
  assert.deepEqual(await again.json(), { was_friend: false });
  const friends = await (await s.call('GET', '/api/friends')).json();
  assert.equal(JSON.stringify(friends).includes('u-bob'), false);
  assert.equal((await s.call('POST', '/api/blocks/u-nobody')).status, 404);
});
