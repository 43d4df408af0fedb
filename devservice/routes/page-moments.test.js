'use strict';
// Moments on the dev service: visibility to friends, feeds, paging, likes and comments.

const test = require('node:test');
const assert = require('node:assert');
const { createService } = require('../server');

async function started() {
  const service = createService();
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${service.server.address().port}`;
  const call = async (method, path, token, body) => {
    const headers = { Authorization: `Bearer ${token}` };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(base + path, { method, headers, body: body && JSON.stringify(body) });
    const text = await res.text();
    return { status: res.status, json: text ? JSON.parse(text) : null };
  };
  const stop = () => new Promise((resolve) => {
    service.server.closeAllConnections();
    service.server.close(resolve);
  });
  return { call, stop };
}

test('friends see a moment, the own feed holds only own ones, pages go back by before_id', async (t) => {
  const s = await started();
  t.after(s.stop);
  const contents = async (path, token) => (await s.call('GET', path, token)).json.moments.map((m) => m.content);
  const seeded = await contents('/api/moments', 'token-alice');
  const seededOfBob = await contents('/api/moments?author=u-bob', 'token-alice');
  for (let i = 1; i <= 12; i++) await s.call('POST', '/api/moments', 'token-alice', { content: `a${i}`, image_urls: [] });
  await s.call('POST', '/api/moments', 'token-bob', { content: 'from bob', image_urls: ['/uploads/x.png'] });

  const first = (await s.call('GET', '/api/moments?', 'token-alice')).json;
  assert.deepEqual(first.moments.slice(0, 2).map((m) => m.content), ['from bob', 'a12']);
  assert.equal(first.has_more, true);
  const older = (await s.call('GET', `/api/moments?before_id=${first.moments.at(-1).id}`, 'token-alice')).json;
  assert.deepEqual(older.moments.map((m) => m.content), ['a3', 'a2', 'a1', ...seeded]);
  assert.equal(older.has_more, false);

  const mine = (await s.call('GET', '/api/moments?mine=true', 'token-bob')).json.moments;
  assert.deepEqual(mine[0].images, ['/uploads/x.png']);
  assert.ok(mine.every((m) => m.author.id === 'u-bob'), JSON.stringify(mine));
  assert.deepEqual(mine.map((m) => m.content), ['from bob', ...seededOfBob]);
  assert.deepEqual(await contents('/api/moments?author=u-bob', 'token-alice'), ['from bob', ...seededOfBob]);
  assert.equal((await s.call('POST', '/api/moments', 'token-alice', { content: ' ', image_urls: [] })).status, 400);
});

test('likes toggle; replies name the answered author; only own comments and moments are deleted', async (t) => {
  const s = await started();
  t.after(s.stop);
  const { id } = (await s.call('POST', '/api/moments', 'token-alice', { content: 'hi', image_urls: [] })).json;
  assert.deepEqual((await s.call('POST', `/api/moments/${id}/like`, 'token-bob')).json, { liked: true });
  assert.deepEqual((await s.call('POST', `/api/moments/${id}/like`, 'token-bob')).json, { liked: false });

  const first = (await s.call('POST', `/api/moments/${id}/comments`, 'token-bob', { content: 'nice', reply_to_comment_id: null })).json;
  await s.call('POST', `/api/moments/${id}/comments`, 'token-alice', { content: 'thanks', reply_to_comment_id: first.id });
  const comments = (await s.call('GET', `/api/moments/${id}/comments`, 'token-alice')).json.comments;
  assert.deepEqual(comments.map((c) => [c.content, c.reply_to_username]), [['nice', undefined], ['thanks', 'Bob']]);
  assert.equal((await s.call('DELETE', `/api/moments/comments/${first.id}`, 'token-alice')).status, 403);
  assert.equal((await s.call('DELETE', `/api/moments/comments/${first.id}`, 'token-bob')).status, 200);
  assert.equal((await s.call('DELETE', `/api/moments/${id}`, 'token-bob')).status, 403);
  assert.equal((await s.call('DELETE', `/api/moments/${id}`, 'token-alice')).status, 200);
});
