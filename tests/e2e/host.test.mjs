// The real program under Xvfb: window, page schemes, bridge, stderr lines, store fallback and
// where links may go.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeHome, pageFiles, servicePort, startApp, startDevService, waitFor } from './harness.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const kelolines = (output) => output.split('\n').filter((line) => line.startsWith('[kelo] '));

describe('a normal start', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.close());

  test('opens the window "kelo" at 800 x 600', async () => {
    const rect = await app.windowRect();
    assert.deepEqual([rect.width, rect.height], [800, 600]);
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    assert.match(tree, /"kelo": \("kelo" "Kelo"\)\s+800x600/);
  });

  test('writes exactly the start-up lines to standard error', async () => {
    await waitFor(() => kelolines(app.stderr()).length >= 3, { what: 'the setup lines' });
    assert.deepEqual(kelolines(app.stderr()), [
      '[kelo] run() start',
      '[kelo] setup: init db',
      '[kelo] setup: db ok',
    ]);
  });

  test('sends the policy with documents and not with the scripts', async () => {
    // A violation report carries the document's whole policy.
    const policy = await app.executeAsync(`
      const done = arguments[0];
      document.addEventListener('securitypolicyviolation', (e) => done(e.originalPolicy), { once: true });
      fetch('/index.html').catch(() => {});`);
    assert.match(policy, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; style-src/);
    assert.match(policy, /; frame-src 'none'; object-src 'none'$/);

    // Every script compiled into the program is named by its digest, the document's own first.
    const scripts = readdirSync(join(pageFiles, 'assets')).filter((name) => name.endsWith('.js'));
    const digestOf = (name) =>
      `'sha256-${createHash('sha256').update(readFileSync(join(pageFiles, 'assets', name))).digest('base64')}'`;
    const named = policy.match(/script-src 'self' ([^;]+);/)[1].split(' ');
    assert.deepEqual([...named].sort(), scripts.map(digestOf).sort());
    const script = await app.execute(
      `return document.querySelector('script[type=module]').getAttribute('src')`);
    assert.equal(named[0], digestOf(script.replace(/^\/assets\//, '')));

    // Each answer opened as the document of the view: an inline script runs only where no
    // policy came. (Frames, where this could be tried without leaving the page, are refused.)
    const inlineRuns = async (path) => {
      await app.call('POST', '/url', { url: `kelo://localhost${path}` });
      return app.executeAsync(
        `const done = arguments[0];
         window.ran = false;
         const s = document.createElement('script');
         s.textContent = 'window.ran = true';
         (document.body || document.documentElement).append(s);
         setTimeout(() => done(window.ran), 100);`,
      );
    };
    try {
      assert.equal(await inlineRuns('/'), false);
      assert.equal(await inlineRuns('/chat/7'), false);
      for (const name of scripts) assert.equal(await inlineRuns(`/assets/${name}`), true, name);
    } finally {
      await app.call('POST', '/url', { url: 'kelo://localhost/index.html' });
    }
  });

  test('the document names its icon, which the page scheme serves as an SVG image', async () => {
    // The policy's connect-src keeps fetch away from the page's own files; an image element
    // shows the SVG only when it comes with its image type.
    const icon = await app.executeAsync(`
      const done = arguments[0];
      const link = document.querySelector('link[rel=icon]');
      const img = new Image();
      img.onload = () => done({ type: link.type, href: link.getAttribute('href'), width: img.naturalWidth });
      img.onerror = () => done({ type: link.type, href: link.getAttribute('href'), width: 0 });
      img.src = link.href;`);
    assert.deepEqual(icon, { type: 'image/svg+xml', href: '/favicon.svg', width: 64 });
  });

  test('the page runs under the policy: an inline script does not run', async () => {
    const ran = await app.executeAsync(`
      const done = arguments[0];
      window.inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.inlineRan = true';
      document.head.append(s);
      setTimeout(() => done(window.inlineRan), 100);`);
    assert.equal(ran, false);
  });

  test('kv_set and kv_get round-trip through the bridge', async () => {
    assert.deepEqual(await app.invoke('kv_get', { key: 'token' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('kv_set', { key: 'token', value: 't-1' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('kv_get', { key: 'token' }), { ok: true, value: 't-1' });
  });

  test('rejections arrive as their text', async () => {
    const cases = [
      ['kv_gett', { key: 'token' }, 'Command kv_gett not found'],
      ['KV_GET', { key: 'token' }, 'Command KV_GET not found'],
      ['kv_get', {}, 'invalid args `key` for command `kv_get`: command kv_get missing required key key'],
      ['kv_get', new Uint8Array([1]), 'invalid args `key` for command `kv_get`: command kv_get expected a value for key key but the IPC call used a bytes payload'],
      ['logout', { }, null],
    ];
    for (const [command, args, error] of cases) {
      const result = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         const args = arguments[1] && arguments[1].bytes ? new Uint8Array(arguments[1].bytes) : arguments[1];
         window.keloHost.invokeCommand(arguments[0], args).then(
           (value) => done({ ok: true, value: value === undefined ? '<undefined>' : value }),
           (error) => done({ ok: false, error }));`,
        [command, args instanceof Uint8Array ? { bytes: [...args] } : args],
      );
      assert.deepEqual(result, error === null ? { ok: true, value: null } : { ok: false, error }, command);
    }
  });

  test('a record reaches the page with its members in the order the store writes them', async () => {
    const favorite = { itemType: 'message', itemId: 7, convId: 'c1', snapshot: 's', senderName: 'n' };
    assert.deepEqual(await app.invoke('add_favorite', favorite), { ok: true, value: null });
    const keys = await app.executeAsync(
      `const done = arguments[0];
       window.keloHost.invokeCommand('get_favorites', {}).then((rows) => done(Object.keys(rows[0])));`,
    );
    assert.deepEqual(keys, ['id', 'item_type', 'item_id', 'conv_id', 'snapshot', 'sender_name', 'created_at']);
  });

  test('arguments nested too deeply are refused before any command runs', async () => {
    // Sent as the bridge script sends a call, past invokeCommand's JSON.stringify, which refuses
    // such depths itself; the program must stay up and keep answering.
    const nested = (depth) => '{"a":'.repeat(depth) + '0' + '}'.repeat(depth);
    const cases = [
      ['logout', 200000, 'the arguments of logout cannot be read: nested deeper than 512 levels'],
      ['kv_get', 513, 'the arguments of kv_get cannot be read: nested deeper than 512 levels'],
      ['logout', 512, null],
    ];
    for (const [command, depth, error] of cases) {
      const result = await app.executeAsync(
        `const [command, args, done] = arguments;
         const id = 'deep-' + Math.random();
         window.addEventListener('kelo-host-answer', function answered(event) {
           if (!event.detail.startsWith(id + ':')) return;
           window.removeEventListener('kelo-host-answer', answered);
           done(JSON.parse(event.detail.slice(id.length + 1)));
         });
         const detail = JSON.stringify([id, command, args]);
         window.dispatchEvent(new CustomEvent('kelo-host-call', { detail }));`,
        [command, nested(depth)],
      );
      assert.deepEqual(result, error === null ? { ok: true, value: null } : { ok: false, error }, `${command} ${depth}`);
    }
    assert.deepEqual(await app.invoke('kv_get', { key: 'x' }), { ok: true, value: null });
  });

  test('the asset scheme serves only the media folders', async () => {
    const dir = app.home.appDir;
    mkdirSync(join(dir, 'media-0'), { recursive: true });
    writeFileSync(join(dir, 'media-0', 'pic one.png'), PNG);
    writeFileSync(join(dir, 'outside.png'), PNG);
    symlinkSync(join(dir, 'outside.png'), join(dir, 'media-0', 'link.png'));
    const cases = [
      [join(dir, 'media-0', 'pic one.png'), true],
      [join(dir, 'outside.png'), false],
      [join(dir, 'media-0', 'link.png'), false],
      [join(dir, 'media-0', '..', 'outside.png'), false],
      [join(dir, 'kelo.key'), false],
    ];
    for (const [path, loads] of cases) {
      const loaded = await app.executeAsync(
        `const done = arguments[1];
         const img = new Image();
         img.onload = () => done(true);
         img.onerror = () => done(false);
         img.src = window.keloHost.localFileUrl(arguments[0]);`,
        [path],
      );
      assert.equal(loaded, loads, path);
    }
  });

  test('the policy refuses frames and plug-in content', async () => {
    const refused = await app.executeAsync(`
      const done = arguments[0];
      const seen = new Set();
      document.addEventListener('securitypolicyviolation', (e) => {
        seen.add(e.effectiveDirective);
        if (seen.has('frame-src') && seen.has('object-src')) done([...seen].sort());
      });
      const frame = document.createElement('iframe');
      frame.src = '/index.html';
      const object = document.createElement('object');
      object.type = 'text/html';
      object.data = '/index.html';
      document.body.append(frame, object);`);
    assert.deepEqual(refused, ['frame-src', 'object-src']);
  });

  test('no frame but the top one reaches the commands', async () => {
    await app.invoke('kv_set', { key: 'token', value: 'frame-secret' });
    // A frame without an address is not fetched, so the policy lets it be: it is a document of
    // the page's own origin, which the bridge must still not serve.
    const seen = await app.executeAsync(`
      const done = arguments[0];
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const child = frame.contentWindow;
      const channel = child.webkit && child.webkit.messageHandlers && child.webkit.messageHandlers.kelo;
      const asked = channel
        ? channel.postMessage({ cmd: 'kv_get', args: '{"key":"token"}' }).then(String, String)
        : Promise.resolve('no channel');
      asked.then((answer) => {
        done({
          answer,
          hostInChild: 'keloHost' in child,
          channelInPage: Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelo),
        });
        frame.remove();
      });`);
    assert.deepEqual(seen, { answer: 'no channel', hostInChild: false, channelInPage: false });
    assert.deepEqual(await app.invoke('kv_get', { key: 'token' }), { ok: true, value: 'frame-secret' });
  });
});

describe('realtime events', { timeout: 300000 }, () => {
  const service = (path, body) =>
    fetch(`http://127.0.0.1:${servicePort}${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((res) => res.json());
  let dev;
  let app;
  before(async () => {
    dev = await startDevService({ port: servicePort });
    await waitFor(() => dev.output().includes('listening on'), { what: 'the dev service' });
    app = await startApp();
    await app.invoke('use_user', { uid: 'u-alice' });
    await app.invoke('kv_set', { key: 'token', value: 'token-alice' });
    await app.invoke('start_ws', {});
    await waitFor(
      async () => (await service('/__test/requests')).requests.some((r) => r.method === 'UPGRADE'),
      { what: 'the realtime connection' },
    );
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('the data of typing and notice frames reaches the page as the service wrote it', async () => {
    await app.executeAsync(`const done = arguments[0];
      window.received = [];
      const keep = (event) => window.received.push({ keys: Object.keys(event.payload), payload: event.payload });
      Promise.all([window.keloHost.listenEvent('peer-typing', keep),
                   window.keloHost.listenEvent('admin-notice', keep)]).then(() => done());`);
    const frames = [
      '{"type":"typing","data":{"user_id":"u-carol","conversation_id":"c-alice-carol","seq":2}}',
      '{"data":{"title":"b","text":"t","target_url":"/x","title":"a"},"type":"admin_notice"}',
    ];
    for (const frame of frames) await service('/__test/frame', { to: ['u-alice'], frame });
    const received = await waitFor(async () => {
      const events = await app.execute('return window.received');
      return events.length >= frames.length && events;
    }, { what: 'both events' });
    assert.deepEqual(received, [
      {
        keys: ['user_id', 'conversation_id', 'seq'],
        payload: { user_id: 'u-carol', conversation_id: 'c-alice-carol', seq: 2 },
      },
      // A name written twice keeps its first place and its last value, as the page's JSON reader
      // takes the text.
      { keys: ['title', 'text', 'target_url'], payload: { title: 'a', text: 't', target_url: '/x' } },
    ]);
  });
});

describe('page permissions', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.close());

  test('the camera, the microphone and geolocation are not refused to the page', async () => {
    const [media, location] = await app.executeAsync(`
      const done = arguments[0];
      const media = navigator.mediaDevices.getUserMedia({ audio: true, video: true })
        .then(() => 'granted', (error) => error.name);
      const location = new Promise((resolve) => navigator.geolocation.getCurrentPosition(
        () => resolve('granted'), (error) => resolve(error.code), { timeout: 10000 }));
      Promise.all([media, location]).then(done);`);
    // Xvfb has no devices and no location service: anything but a refusal shows the grant.
    assert.notEqual(media, 'NotAllowedError');
    assert.notEqual(location, 1);
  });

  test('the clipboard takes text from a click', async () => {
    await app.execute(`
      const button = document.createElement('button');
      button.id = 'copy';
      button.textContent = 'copy';
      button.style = 'position:fixed;top:0;left:0;z-index:9;width:200px;height:40px';
      button.onclick = () => navigator.clipboard.writeText('copied text').then(
        () => (window.copied = true), (error) => (window.copied = String(error)));
      document.body.append(button);`);
    await app.click('#copy');
    assert.equal(await waitFor(() => app.execute('return window.copied'), { what: 'the copy' }), true);
  });
});

describe('a start whose application directory is not a directory', () => {
  let app;
  before(async () => {
    const home = makeHome();
    writeFileSync(home.appDir, 'not a folder');
    app = await startApp({ home });
  });
  after(() => app?.close());

  test('falls back to an in-memory store and tells the page why', async () => {
    const result = await app.invoke('boot_error', {});
    assert.equal(result.ok, true);
    assert.equal(typeof result.value, 'string');
    const lines = kelolines(app.stderr());
    assert.deepEqual(lines, [
      '[kelo] run() start',
      '[kelo] setup: init db',
      `[kelo] db init failed, fallback to in-memory: ${result.value}`,
      '[kelo] setup: db ok',
    ]);
    // The in-memory store still answers local commands.
    assert.deepEqual(await app.invoke('kv_set', { key: 'k', value: 'v' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('kv_get', { key: 'k' }), { ok: true, value: 'v' });
  });
});

describe('a start where the tray image cannot be written', () => {
  let app;
  before(async () => {
    const home = makeHome();
    // The tray image goes into this folder of the runtime directory; a file stands in its way.
    writeFileSync(join(home.XDG_RUNTIME_DIR, 'pub.kelo.client'), 'not a folder');
    app = await startApp({ home });
  });
  after(() => app?.close());

  test('runs without a tray and says so once', async () => {
    assert.deepEqual(await app.invoke('kv_get', { key: 'token' }), { ok: true, value: null });
    const lines = kelolines(app.stderr());
    assert.deepEqual(lines.slice(0, 3), ['[kelo] run() start', '[kelo] setup: init db', '[kelo] setup: db ok']);
    assert.equal(lines.length, 4);
    assert.match(lines[3], /^\[kelo\] running without a tray icon: cannot create the tray icon folder: /);
  });
});

describe('links', () => {
  let app;
  let opened;
  before(async () => {
    // A default handler for the opener's schemes that records what it was given.
    const home = makeHome();
    opened = join(home.root, 'opened.txt');
    const recorder = join(home.root, 'recorder.sh');
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(recorder, 0o755);
    const schemes = ['mailto', 'tel', 'http', 'https', 'ftp', 'file'];
    mkdirSync(join(home.XDG_DATA_HOME, 'applications'), { recursive: true });
    writeFileSync(
      join(home.XDG_DATA_HOME, 'applications', 'kelo-recorder.desktop'),
      `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
        `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}text/plain;\n`,
    );
    writeFileSync(
      join(home.XDG_CONFIG_HOME, 'mimeapps.list'),
      `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=kelo-recorder.desktop\n`).join('')}text/plain=kelo-recorder.desktop\n`,
    );
    app = await startApp({ home });
  });
  after(() => app?.close());

  const openedLines = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  test('clicked links in scope go to the default handler, others nowhere', async () => {
    const links = [
      ['mailto:a@example.com', '_blank'],
      ['tel:+123', ''],
      ['http://127.0.0.1:65534/page', '_blank'],
      ['https://127.0.0.1:65534/page', ''],
      ['file:///etc/hostname', '_blank'],
      ['ftp://127.0.0.1:65534/x', '_blank'],
      ['data:text/plain,hi', '_blank'],
    ];
    for (const [index, [href, target]] of links.entries()) {
      await app.execute(
        `const a = document.createElement('a');
         a.id = 'link' + arguments[0]; a.href = arguments[1]; a.target = arguments[2];
         a.textContent = 'link'; a.style = 'display:block;position:fixed;top:0;left:0;z-index:9;width:200px;height:40px;background:#ccc';
         document.body.append(a);`,
        [index, href, target],
      );
      await app.click(`#link${index}`);
      await app.execute(`document.getElementById('link' + arguments[0]).remove()`, [index]);
    }
    const expected = ['mailto:a@example.com', 'tel:+123', 'http://127.0.0.1:65534/page', 'https://127.0.0.1:65534/page'];
    await waitFor(() => openedLines().length >= expected.length, { what: 'the opened links' });
    assert.deepEqual(openedLines().sort(), [...expected].sort());
    assert.match(await app.execute('return location.href'), /^kelo:\/\/localhost\//);
  });

  test('a script cannot take the main view to another origin', async () => {
    await app.execute(`location.href = 'http://127.0.0.1:65534/elsewhere'`);
    await app.execute(`window.open('http://127.0.0.1:65534/popup')`);
    // The bridge still answers, so the page is still the application's own.
    assert.deepEqual(await app.invoke('kv_get', { key: 'x' }), { ok: true, value: null });
    assert.match(await app.execute('return location.href'), /^kelo:\/\/localhost\//);
    assert.ok(!openedLines().some((line) => line.includes('elsewhere') || line.includes('popup')));
  });
});
