// The page in the real program against the dev service: sign in, the seeded conversations, a
// pushed message reaching the list, switching language, the notice banner and signing out.
// The program and the page talk to the service origin compiled into them (KELO_SERVICE_BASE).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { callService as service, makeHome, servicePort, startApp, startDevService, waitFor } from './harness.mjs';
import { fill, shot, shots, signIn, text } from './page-actions.mjs';

// Screenshots are taken after two painted frames, so they show what the page now holds.

describe('the main view in the real program', { timeout: 180000 }, () => {
  let dev;
  let app;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    dev = await startDevService({ port: servicePort });
    app = await startApp({ home: makeHome() });
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('signs in and lists the seeded conversations', async () => {
    await signIn(app);
    const list = await text(app, '.conv-list');
    for (const name of ['Bob', 'Carol', 'Team']) assert.ok(list.includes(name), `${name} in ${list}`);
    assert.deepEqual(await app.invoke('kv_get', { key: 'token' }), { ok: true, value: 'token-alice' });
    const requests = (await service('GET', '/__test/requests')).requests.map((r) => `${r.method} ${r.target.split('?')[0]}`);
    assert.ok(requests.includes('POST /api/auth/login'));
    assert.ok(requests.includes('GET /api/notifications'));
    await shot(app, 'main-view.png');
  });

  test('a message pushed by the service shows in the list', async () => {
    await service('POST', '/__test/messages', { conversation_id: 'c-alice-bob', sender_id: 'u-bob', content: 'pushed from bob' });
    await waitFor(async () => (await text(app, '.conv-list'))?.includes('pushed from bob'), {
      timeout: 60000,
      what: 'the pushed message in the list',
    });
  });

  test('a notice from the service shows in the banner', async () => {
    await service('POST', '/__test/page/notice', { title: 'Maintenance', text: 'tonight at ten' });
    await waitFor(async () => (await text(app, '.notice-banner'))?.includes('tonight at ten'), {
      timeout: 30000,
      what: 'the notice banner',
    });
  });

  test('switches language without a reload', async () => {
    await app.click('.tabbar .tab:nth-child(4)');
    await waitFor(() => app.execute('return !!document.querySelector(".lang-opts button")'), { what: 'the Me page' });
    // The language buttons: follow the system, Chinese, English.
    for (const [lang, button, label] of [['zh-CN', 2, '退出登录'], ['en-US', 3, 'Sign out']]) {
      await app.click(`.lang-opts button:nth-child(${button})`);
      await waitFor(async () => (await text(app, '.me-page'))?.includes(label), { what: `the ${lang} texts` });
    }
  });

  // The last button of the Me page, scrolled to as a user would, is on screen and not covered.
  const lastMeButton = () =>
    app.execute(`const buttons = document.querySelectorAll('.me-page button');
      const last = buttons[buttons.length - 1];
      last.scrollIntoView({ block: 'nearest' });
      const r = last.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { text: last.innerText, reachable: r.top >= 0 && r.bottom <= innerHeight && last.contains(hit) };`);

  test('every screen works at 800 x 600 and at the smallest window size', async () => {
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [800, 600]);
    assert.deepEqual(await lastMeButton(), { text: 'Sign out', reachable: true });
    await shot(app, 'me-800x600.png');
    // Asked for less, the window stays at its smallest size.
    await app.call('POST', '/window/rect', { width: 200, height: 200 });
    await waitFor(async () => (await app.windowRect()).width < 800, { what: 'the smaller window' });
    const { width, height } = await app.windowRect();
    assert.deepEqual([width, height], [760, 480]);
    assert.deepEqual(await lastMeButton(), { text: 'Sign out', reachable: true });
    await shot(app, 'me-smallest.png');
    await app.click('.tabbar .tab:nth-child(1)');
    await waitFor(() => app.execute("return !!document.querySelector('.conv-list .conv-item')"), { what: 'the list' });
    await app.click('.conv-list .conv-item');
    await waitFor(() => app.execute("return !!document.querySelector('.chat-input textarea')"), { what: 'the chat' });
    await fill(app, '.chat-input textarea', 'fits');
    const composer = await app.execute(`const inside = (s) => { const r = document.querySelector(s).getBoundingClientRect();
        return r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; };
      return { box: inside('.chat-input textarea'), send: inside('.chat-input .send'), boxWide: document.querySelector('.chat-input textarea').offsetWidth >= 100 };`);
    await shot(app, 'chat-smallest.png');
    assert.deepEqual(composer, { box: true, send: true, boxWide: true });
    await fill(app, '.chat-input textarea', '');
    await app.execute("document.querySelector('.chat-head button').click()");
    await app.call('POST', '/window/rect', { width: 800, height: 600 });
    await waitFor(async () => (await app.windowRect()).width === 800, { what: 'the first size again' });
    await app.click('.tabbar .tab:nth-child(4)');
  });

  test('signs out back to the sign-in page', async () => {
    await app.click('.me-actions .danger');
    await waitFor(() => text(app, '.login-card'), { what: 'the sign-in page after signing out' });
    const token = await app.invoke('kv_get', { key: 'token' });
    assert.ok(token.ok && !token.value, JSON.stringify(token));
  });
});

describe('the main view in the dark theme', { timeout: 120000 }, () => {
  let dev;
  let app;
  before(async () => {
    dev = await startDevService({ port: servicePort });
    app = await startApp({ home: makeHome(), env: { GTK_THEME: 'Adwaita:dark' } });
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('follows the system preference', async () => {
    await signIn(app);
    const dark = await app.execute('return matchMedia("(prefers-color-scheme: dark)").matches');
    await shot(app, dark ? 'main-view-dark.png' : 'main-view-dark-unavailable.png');
    if (dark) {
      const bg = await app.execute('return getComputedStyle(document.body).backgroundColor');
      assert.equal(bg, 'rgb(16, 18, 20)');
    }
  });
});
