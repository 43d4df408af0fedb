'use strict';
// The page's REST operations on the dev service: sign-in, registration, users, notifications.

const test = require('node:test');
const assert = require('node:assert');
const { createService } = require('../server');
const { REGISTER_CODE } = require('./page-auth');

async function started() {
  const service = createService();
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${service.server.address().port}`;
  const call = async (method, path, { token, body } = {}) => {
    const headers = { Origin: 'kelo://localhost' };
    if (token !== undefined) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(base + path, { method, headers, body: body && JSON.stringify(body) });
    const text = await res.text();
    return { status: res.status, json: text ? JSON.parse(text) : null, cors: res.headers.get('access-control-allow-origin') };
  };
  const stop = () => new Promise((resolve) => {
    service.server.closeAllConnections();
    service.server.close(resolve);
  });
  return { ...service, call, stop };
}

test('sign-in by user name with the seeded token; wrong passwords refused with a text', async (t) => {
  const s = await started();
  t.after(s.stop);
  const ok = await s.call('POST', '/api/auth/login', { body: { identifier: 'alice', password: 'alice123' } });
  assert.equal(ok.status, 200);
  assert.equal(ok.json.token, 'token-alice');
  assert.equal(ok.json.user.id, 'u-alice');
  assert.equal(ok.json.user.password, undefined);
  assert.equal(ok.cors, '*');
  const bad = await s.call('POST', '/api/auth/login', { body: { identifier: 'alice', password: 'nope' } });
  assert.deepEqual([bad.status, bad.json], [401, { error: '用户名或密码错误' }]);
});

test('registration needs a requested code, then signs in with a working token', async (t) => {
  const s = await started();
  t.after(s.stop);
  const form = { username: 'erin', password: 'erin123', email: 'erin@example.com', email_code: REGISTER_CODE };
  assert.equal((await s.call('POST', '/api/auth/register', { body: form })).status, 400);
  assert.equal((await s.call('POST', '/api/auth/email/register-code', { body: { email: 'erin@example.com' } })).status, 200);
  const made = await s.call('POST', '/api/auth/register', { body: form });
  assert.equal(made.status, 200);
  assert.equal(made.json.user.username, 'erin');
  const me = await s.call('GET', `/api/users/${made.json.user.id}`, { token: made.json.token });
  assert.equal(me.json.is_self, true);
  const again = await s.call('POST', '/api/auth/login', { body: { identifier: 'erin@example.com', password: 'erin123' } });
  assert.equal(again.json.token, made.json.token);
});

test('users: search, share codes, profile fields', async (t) => {
  const s = await started();
  t.after(s.stop);
  const token = 'token-alice';
  const found = await s.call('GET', '/api/users/search?q=bo', { token });
  assert.deepEqual(found.json.users.map((u) => u.id), ['u-bob']);
  const { code } = (await s.call('GET', '/api/users/me/qrcode', { token })).json;
  assert.equal(code.length, 8);
  const byCode = await s.call('GET', `/api/users/by-code/${code.toUpperCase()}`, { token: 'token-bob' });
  assert.equal(byCode.json.id, 'u-alice');
  const rotated = (await s.call('POST', '/api/users/me/qrcode/rotate', { token })).json.code;
  assert.notEqual(rotated, code);
  assert.equal((await s.call('GET', `/api/users/by-code/${code}`, { token })).status, 404);
  const updated = await s.call('PATCH', '/api/users/me/profile', { token, body: { region: 'Hangzhou' } });
  assert.equal(updated.json.region, 'Hangzhou');
  assert.equal((await s.call('PATCH', '/api/users/me/profile', { token, body: { region: 'a', nickname: 'b' } })).status, 400);
});

test('notifications: list, one read mark, all read, and a pushed notice', async (t) => {
  const s = await started();
  t.after(s.stop);
  const token = 'token-bob';
  const first = (await s.call('GET', '/api/notifications', { token })).json;
  assert.equal(first.unread, 2);
  await s.call('POST', `/api/notifications/${first.notifications[0].id}/read`, { token });
  assert.equal((await s.call('GET', '/api/notifications', { token })).json.unread, 1);
  assert.equal((await s.call('GET', '/api/notifications', { token: 'token-alice' })).json.unread, 2);

  const frames = [];
  s.events.on('frame', (f) => frames.push(f));
  await s.call('POST', '/__test/page/notice', { body: { title: 'Maintenance', text: 'tonight' } });
  assert.deepEqual(frames, [{ to: 'all', frame: { type: 'admin_notice', data: { title: 'Maintenance', text: 'tonight', target_url: null } } }]);
  assert.equal((await s.call('GET', '/api/notifications', { token })).json.unread, 2);
  await s.call('POST', '/api/notifications/read-all', { token });
  assert.equal((await s.call('GET', '/api/notifications', { token })).json.unread, 0);

  await s.call('POST', '/__test/reset');
  assert.equal((await s.call('GET', '/api/notifications', { token })).json.unread, 2);
  assert.equal((await s.call('GET', '/api/notifications')).status, 401);
});
