'use strict';
// The seeded world as a newcomer meets it: the sign-in help printed at start (and repeated in
// the README) works, every screen has something on it, and every picture it names is a real
// image the service serves.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { createService } = require('./server');
const { welcomeLines } = require('./welcome');

async function started() {
  const service = createService();
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${service.server.address().port}`;
  const call = async (method, target, { token, body } = {}) => {
    const headers = {};
    if (token !== undefined) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(base + target, { method, headers, body: body && JSON.stringify(body) });
    const bytes = Buffer.from(await res.arrayBuffer());
    const json = res.headers.get('content-type') === 'application/json' ? JSON.parse(bytes.toString()) : null;
    return { status: res.status, type: res.headers.get('content-type'), bytes, json };
  };
  const stop = () => new Promise((resolve) => {
    service.server.closeAllConnections();
    service.server.close(resolve);
  });
  return { base, call, stop };
}

// "user / password" pairs and the e-mail code as the help prints them.
function printedCredentials(lines) {
  const pairs = lines.flatMap((line) => [...line.matchAll(/^\s+(\w+) \/ (\S+)/g)].map((m) => [m[1], m[2]]));
  const code = lines.join('\n').match(/e-mail code is always (\d+)/)[1];
  return { pairs, code };
}

// What a newcomer sees of the README without scrolling.
const readmeFirstScreen = () =>
  fs.readFileSync(path.join(__dirname, '..', 'README.md'), 'utf8').split('\n').slice(0, 60).join('\n');

// Width and height of a PNG whose chunk checksums and image data are sound; throws otherwise.
// The checksums are compared with the CRC-32 that gzip writes into its trailer.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = {};
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const typed = bytes.subarray(at + 4, at + 8 + length);
    const type = typed.subarray(0, 4).toString('latin1');
    const gzip = zlib.gzipSync(typed);
    assert.equal(bytes.readUInt32BE(at + 8 + length), gzip.readUInt32LE(gzip.length - 8), `checksum of ${type}`);
    chunks[type] = Buffer.concat([chunks[type] || Buffer.alloc(0), typed.subarray(4)]);
    at += 12 + length;
  }
  assert.ok(chunks.IEND, 'an end chunk');
  const width = chunks.IHDR.readUInt32BE(0);
  const height = chunks.IHDR.readUInt32BE(4);
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[chunks.IHDR[9]];
  assert.equal(chunks.IHDR[8], 8, 'eight bits per channel');
  const rows = zlib.inflateSync(chunks.IDAT);
  assert.equal(rows.length, (width * channels + 1) * height);
  for (let y = 0; y < height; y += 1) assert.ok(rows[y * (width * channels + 1)] <= 4, `filter of row ${y}`);
  return { width, height };
}

test('every user and password the start-up help prints signs in, and its e-mail code registers', async (t) => {
  const s = await started();
  t.after(s.stop);
  const { pairs, code } = printedCredentials(welcomeLines(s.base));
  assert.ok(pairs.length > 0, 'the help names users');
  for (const [identifier, password] of pairs) {
    const answer = await s.call('POST', '/api/auth/login', { body: { identifier, password } });
    assert.equal(answer.status, 200, `${identifier} / ${password}`);
  }
  const email = 'newcomer@example.test';
  await s.call('POST', '/api/auth/email/register-code', { body: { email } });
  const made = await s.call('POST', '/api/auth/register', { body: { username: 'newcomer', password: 'secret1', email, email_code: code } });
  assert.equal(made.status, 200, JSON.stringify(made.json));
});

test('the README\'s first screen names the same users, passwords and e-mail code as the help', () => {
  const { pairs, code } = printedCredentials(welcomeLines('http://127.0.0.1:8787'));
  const screen = readmeFirstScreen();
  for (const [user, password] of pairs) {
    assert.match(screen, new RegExp(`\\b${user}\\b[^\\n]*\\b${password}\\b`), `${user} / ${password} in the README`);
  }
  assert.ok(screen.includes(code), 'the e-mail code in the README');
});

test('the first sign-in finds something on every screen', async (t) => {
  const s = await started();
  t.after(s.stop);
  const token = 'token-alice';
  const get = async (target) => (await s.call('GET', target, { token })).json;
  const { conversations } = await get('/api/conversations');
  assert.ok(conversations.some((c) => c.type === 'single' && c.unread > 0), 'an unread one-to-one chat');
  const groups = conversations.filter((c) => c.type === 'group');
  const polls = [];
  for (const group of groups) {
    const { messages } = await get(`/api/conversations/${group.id}/messages`);
    for (const m of messages.filter((message) => message.type === 'poll')) polls.push(await get(`/api/polls/${m.content}`));
  }
  assert.ok(polls.some((p) => !p.closed && p.total_voters > 0 && p.my_votes.length === 0), 'an open poll left to vote in');
  assert.ok((await get('/api/friends')).friends.length > 0, 'friends');
  assert.ok((await get('/api/friends/requests')).requests.length > 0, 'a friend request');
  const { moments } = await get('/api/moments');
  assert.ok(moments.some((m) => m.images.length > 1 && m.like_count > 0 && m.comment_count > 0), 'a moment with pictures, likes and comments');
  assert.ok(moments.some((m) => m.author.id === 'u-alice'), 'an own moment');
  assert.ok((await get('/api/notifications')).unread > 0, 'an unread notification');
});

test('every picture the seed names is a real image that the service serves', async (t) => {
  const s = await started();
  t.after(s.stop);
  const paths = new Set();
  for (const token of ['token-alice', 'token-bob', 'token-carol', 'token-dave']) {
    const get = async (target) => (await s.call('GET', target, { token })).json;
    const me = (await s.call('POST', '/api/auth/login', { body: { identifier: token.slice(6), password: `${token.slice(6)}123` } })).json.user;
    paths.add(me.avatar_url);
    for (const c of (await get('/api/conversations')).conversations) {
      paths.add(c.avatar_url);
      for (const m of (await get(`/api/conversations/${c.id}/messages`)).messages) paths.add(m.media_url);
    }
    for (const f of (await get('/api/friends')).friends) paths.add(f.avatar_url);
    for (const m of (await get('/api/moments')).moments) [m.author.avatar_url, ...m.images].forEach((p) => paths.add(p));
    for (const n of (await get('/api/notifications')).notifications) paths.add(n.image_url);
  }
  paths.delete(null);
  assert.ok(paths.size > 0);
  for (const media of paths) {
    const answer = await s.call('GET', media);
    assert.deepEqual([answer.status, answer.type], [200, 'image/png'], media);
    const { width, height } = pngSize(answer.bytes);
    assert.ok(width >= 64 && height >= 64, `${media} is ${width} x ${height}`);
  }
});
