// What the real program refuses before a command's body runs: a null where an argument is
// required, and an AI base address that names no scheme (the key would go out in the clear).
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

describe('arguments the real program refuses', { timeout: 300000 }, () => {
  let app;
  let provider;
  const received = [];

  before(async () => {
    provider = createServer((req, res) => {
      received.push({ url: req.url, authorization: req.headers.authorization });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ data: [{ id: 'm-e2e' }] }));
    });
    await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
    app = await startApp();
  });
  after(async () => {
    await app?.close();
    await new Promise((resolve) => provider?.close(resolve) ?? resolve());
  });

  test('a null required argument is refused and nothing is stored', async () => {
    const rows = [
      ['add_favorite', { itemType: 'message', itemId: null, snapshot: '{}', senderName: 'Ann' }, 'itemId', 'i64'],
      ['is_favorited', { itemType: 'message', itemId: null }, 'itemId', 'i64'],
      ['respond_friend_request', { reqId: 3, accept: null }, 'accept', 'a boolean'],
      ['kv_set', { key: 'k', value: null }, 'value', 'a string'],
    ];
    for (const [command, args, key, expected] of rows) {
      assert.deepEqual(await app.invoke(command, args), {
        ok: false,
        error: `invalid args \`${key}\` for command \`${command}\`: invalid type: null, expected ${expected}`,
      });
    }
    assert.deepEqual(await app.invoke('get_favorites', {}), { ok: true, value: [] });
    assert.deepEqual(await app.invoke('kv_get', { key: 'k' }), { ok: true, value: null });
  });

  test('an AI base address without http:// or https:// sends nothing', async () => {
    const hostPort = `127.0.0.1:${provider.address().port}`;
    const configure = (baseUrl) =>
      app.invoke('ai_config_set', {
        cfg: { provider: 'custom', base_url: baseUrl, api_key: 'sk-e2e-secret', model: 'm' },
      });

    assert.equal((await configure(`${hostPort}/v1`)).ok, true);
    const refused = await app.invoke('ai_models', {});
    assert.equal(refused.ok, false);
    assert.equal(refused.error.code, 'network');
    assert.deepEqual(received, []);

    assert.equal((await configure(`HTTP://${hostPort}/v1`)).ok, true);
    assert.deepEqual(await app.invoke('ai_models', {}), { ok: true, value: ['m-e2e'] });
    assert.deepEqual(received, [{ url: '/v1/models', authorization: 'Bearer sk-e2e-secret' }]);
  });
});
