'use strict';
// Self-update: the manifest and a package signed with the dev-only key of update-key/, so the
// whole update path runs on one machine.
//
//   GET    /api/app/version?version=&platform=   204 with nothing on offer, else
//          {"version", "notes", "url", "signature"} (the package's whole .minisig text)
//   GET    /api/app/package/:version             the offered package's bytes
//   POST   /__test/update {package, version?, notes?}   offer the file `package` (a path on
//          this machine) as `version` ("1.5.0" unless given); it is signed once, now
//   DELETE /__test/update                        offer nothing again
//
// At start the environment can make an offer: KELO_DEV_UPDATE_PACKAGE (a file),
// KELO_DEV_UPDATE_VERSION and KELO_DEV_UPDATE_NOTES. The client decides whether the offered
// version is newer than its own, so the query is only logged.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SECRET_KEY = path.join(__dirname, '..', 'update-key', 'dev-update.key');

// Reads the file once and signs exactly those bytes, so a later change of the file cannot make
// the served package differ from its signature.
function signedOffer(packagePath, version, notes) {
  const bytes = fs.readFileSync(packagePath);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-dev-update-'));
  try {
    const copy = path.join(dir, 'package');
    fs.writeFileSync(copy, bytes);
    execFileSync('minisign', ['-S', '-s', SECRET_KEY, '-m', copy, '-x', `${copy}.minisig`,
      '-t', `kelo ${version} dev package`], { stdio: 'ignore' });
    return { version, notes, bytes, signature: fs.readFileSync(`${copy}.minisig`, 'utf8') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function register(router) {
  let offer = null;
  if (process.env.KELO_DEV_UPDATE_PACKAGE) {
    offer = signedOffer(process.env.KELO_DEV_UPDATE_PACKAGE,
      process.env.KELO_DEV_UPDATE_VERSION || '1.5.0', process.env.KELO_DEV_UPDATE_NOTES ?? null);
  }

  router.get('/api/app/version', (ctx) => {
    if (!offer) return ctx.empty(204);
    const url = `http://${ctx.req.headers.host}/api/app/package/${encodeURIComponent(offer.version)}`;
    return { version: offer.version, notes: offer.notes, url, signature: offer.signature };
  });

  router.get('/api/app/package/:version', (ctx) => {
    if (!offer || ctx.params.version !== offer.version) return ctx.error(404, 'no such package');
    return ctx.send(200, offer.bytes);
  });

  router.post('/__test/update', (ctx) => {
    const body = ctx.body || {};
    if (typeof body.package !== 'string') return ctx.error(400, 'package (a file path) required');
    offer = signedOffer(body.package, body.version || '1.5.0', body.notes ?? null);
    return { ok: true };
  });

  router.delete('/__test/update', () => {
    offer = null;
    return { ok: true };
  });
}

module.exports = { register };
