'use strict';
// The update routes through HTTP; signatures are checked with the minisign tool and the
// dev key's public half, as the client's verifier would.

const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createService } = require('../server');

const PUBLIC_KEY = path.join(__dirname, '..', 'update-key', 'dev-update.pub');

async function started() {
  const service = createService();
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${service.server.address().port}`;
  const stop = () => new Promise((resolve) => {
    service.server.closeAllConnections();
    service.server.close(resolve);
  });
  return { base, stop };
}

test('nothing is offered until a package is', async (t) => {
  const s = await started();
  t.after(s.stop);
  const res = await fetch(`${s.base}/api/app/version?version=1.4.0&platform=linux-x86_64`);
  assert.equal(res.status, 204);
  assert.equal((await fetch(`${s.base}/api/app/package/1.5.0`)).status, 404);
});

test('an offered package is served with a signature of the dev key', async (t) => {
  const s = await started();
  t.after(s.stop);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-update-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const packagePath = path.join(dir, 'kelo');
  fs.writeFileSync(packagePath, '#!/bin/sh\necho new\n');

  const offered = await fetch(`${s.base}/__test/update`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ package: packagePath, version: '1.6.0' }),
  });
  assert.equal(offered.status, 200);
  fs.writeFileSync(packagePath, 'changed after the offer');  // must not change what is served

  const manifest = await (await fetch(`${s.base}/api/app/version?version=1.4.0`)).json();
  assert.equal(manifest.version, '1.6.0');
  assert.equal(manifest.notes, null);
  assert.equal(manifest.url, `${s.base}/api/app/package/1.6.0`);

  const bytes = Buffer.from(await (await fetch(manifest.url)).arrayBuffer());
  assert.equal(bytes.toString(), '#!/bin/sh\necho new\n');
  fs.writeFileSync(path.join(dir, 'got'), bytes);
  fs.writeFileSync(path.join(dir, 'got.minisig'), manifest.signature);
  execFileSync('minisign', ['-V', '-q', '-p', PUBLIC_KEY, '-m', path.join(dir, 'got')]);

  await fetch(`${s.base}/__test/update`, { method: 'DELETE' });
  assert.equal((await fetch(`${s.base}/api/app/version`)).status, 204);
});
