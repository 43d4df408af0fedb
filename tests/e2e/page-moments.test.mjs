// Moments, favourites, the Me page and the AI panels in the real program against the dev
// service and the scripted AI provider: a moment with two pictures published and liked, a
// message saved and opened from the favourites, the provider configured, tested, its models
// fetched and a summary streamed into the panel, and the media cache cleared.
// The program talks to the service origin its build was configured with (servicePort).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeHome, repoRoot, servicePort, startApp, startDevService, waitFor } from './harness.mjs';
import { alerts, clickText, clickWhenThere, fill, quietDialogs, shot, shots, text } from './page-actions.mjs';

const select = (app, selector, value) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('change', { bubbles: true }));`,
    [selector, value],
  );

const openTab = (app, label) => clickWhenThere(app, '.tabbar .tab', label);

// The scripted provider on a free port; its first output line names its address.
async function startFakeAi() {
  const child = spawn('node', [join(repoRoot, 'devservice', 'fake-ai.js'), '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  const exited = new Promise((r) => child.once('exit', r));
  const url = await waitFor(() => output.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1], { what: 'the fake provider' });
  return {
    url,
    requests: async () => (await fetch(`${url}/__fake/requests`)).json(),
    stop: async () => {
      child.kill('SIGTERM');
      await exited;
    },
  };
}

describe('moments, favourites, the Me page and the assistant in the real program', { timeout: 600000 }, () => {
  let dev;
  let ai;
  let app;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    dev = await startDevService({ port: servicePort });
    ai = await startFakeAi();
    app = await startApp({ home: makeHome() });
    await waitFor(() => text(app, '.login-card'), { what: 'the sign-in page' });
    await fill(app, '.login-card input[type=text], .login-card input:not([type])', 'alice');
    await fill(app, '.login-card input[type=password]', 'alice123');
    await app.click('.login-card .primary');
    await waitFor(async () => (await text(app, '.conv-list'))?.includes('Team'), { what: 'the conversation list' });
    await quietDialogs(app);
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    await dev?.stop();
  });

  test('a moment with two pictures is published and liked', async () => {
    await openTab(app, 'Moments');
    await app.click('.mo-new');
    await fill(app, '.composer textarea', 'Sunny day at the lake');
    // Two real pictures drawn on a canvas, handed to the page's picker as a user's pick.
    await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const picture = (colour) => new Promise((resolve) => {
         const c = document.createElement('canvas');
         c.width = 64; c.height = 48;
         const g = c.getContext('2d'); g.fillStyle = colour; g.fillRect(0, 0, 64, 48);
         c.toBlob((b) => resolve(new File([b], colour.slice(1) + '.png', { type: 'image/png' })), 'image/png');
       });
       Promise.all([picture('#3080e0'), picture('#e08030')]).then((files) => {
         const picker = document.querySelector('.moments-page input[type=file]');
         const list = new DataTransfer();
         files.forEach((f) => list.items.add(f));
         picker.files = list.files;
         picker.dispatchEvent(new Event('change', { bubbles: true }));
         done(true);
       });`,
    );
    await waitFor(async () => (await app.execute("return document.querySelectorAll('.composer-pic').length")) === 2, {
      what: 'two uploaded pictures in the composer',
    });
    await clickWhenThere(app, '.composer .gb-actions button', 'Post');
    await waitFor(async () => (await text(app, '.mo-list'))?.includes('Sunny day'), { what: 'the published moment' }).catch(async (e) => {
      throw new Error(`${e.message}; alerts ${JSON.stringify(await alerts(app))}; ${await text(app)}`);
    });
    const card = await app.execute(`const card = [...document.querySelectorAll('.mo-card')].find((c) => c.innerText.includes('Sunny day'));
      return { grid: card.querySelector('.mo-grid').className, images: card.querySelectorAll('.mo-grid img').length };`);
    assert.deepEqual(card, { grid: 'mo-grid c2', images: 2 });
    await clickWhenThere(app, '.mo-card .mo-actions button', '♡');
    await waitFor(async () => (await text(app, '.mo-card .mo-actions button.liked')) === '♥ 1', { what: 'the like' });
    // Both pictures drawn (from the cache or the service), not broken.
    await waitFor(
      () => app.execute("return [...document.querySelectorAll('.mo-card .mo-grid img')].every((i) => i.complete && i.naturalWidth > 0)"),
      { what: 'the pictures shown' },
    );
    const cached = await app.invoke('kv_get', { key: 'moments_cache' });
    assert.ok(JSON.parse(cached.value).moments.some((m) => m.content === 'Sunny day at the lake'));
    await app.execute("document.querySelector('.mo-list').scrollTop = 200; document.querySelector('.mo-list').dispatchEvent(new Event('scroll'))");
    await shot(app, 'moments-feed.png');

    await clickWhenThere(app, '.mo-card .mo-text', 'Sunny day');
    await waitFor(() => text(app, '.cmt-drawer .mo-detail'), { what: 'the drawer with the moment' });
    await fill(app, '.cmt-input input', 'Lovely <b>light</b>');
    await clickWhenThere(app, '.cmt-input > button', 'Send');
    await waitFor(async () => (await text(app, '.cmt-list'))?.includes('Lovely <b>light</b>'), { what: 'the comment' });
    await shot(app, 'moment-comments.png');
    await app.execute("document.querySelector('.menu-backdrop').click()");
    await waitFor(
      async () => (await app.execute("return document.querySelectorAll('.mo-card .mo-actions button')[1].innerText")) === '💬 1',
      { what: 'the counted comment' },
    );
  });

  test('a message saved as a favourite opens its conversation from the favourites', async () => {
    await openTab(app, 'Chats');
    await clickWhenThere(app, '.conv-item', 'Carol');
    await waitFor(async () => (await text(app, '.chat-body'))?.includes('Lunch tomorrow?'), { what: 'the conversation' });
    await app.execute(`const row = [...document.querySelectorAll('.chat-body [data-mid]')].find((r) => r.innerText.includes('Lunch tomorrow?'));
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 300, clientY: 200 }));`);
    await clickWhenThere(app, '.msg-menu button', '收藏');
    await waitFor(async () => (await alerts(app)).includes('已收藏'), { what: 'the saved confirmation' });
    await openTab(app, 'Chats');
    await openTab(app, 'Me');
    await clickWhenThere(app, '.me-actions button', 'Favorites');
    await waitFor(async () => (await text(app, '.fav-list'))?.includes('Lunch tomorrow?'), { what: 'the favourite' });
    await clickWhenThere(app, '.fav-list .conv-item', 'Lunch tomorrow?');
    await waitFor(async () => (await text(app, '.chat-body'))?.includes('Lunch tomorrow?'), { what: 'the favourite’s conversation' });
  });

  test('the provider is configured, tested, its models fetched and a summary streamed', async () => {
    await openTab(app, 'Me');
    await waitFor(() => text(app, '.me-actions'), { what: 'the Me page' });
    await shot(app, 'me-page.png');
    await clickWhenThere(app, '.me-actions button', 'AI assistant');
    await waitFor(() => app.execute("return Boolean(document.querySelector('.ai-layer select'))"), { what: 'the settings sheet' });
    await select(app, '.ai-layer select', 'custom');
    await fill(app, '.ai-layer input[placeholder="https://api.openai.com/v1"]', `${ai.url}/v1`);
    await fill(app, '.ai-layer input[type=password]', 'sk-fake');
    await clickWhenThere(app, '.ai-layer .gb-actions button', 'Save');
    await waitFor(async () => (await text(app, '.ai-ok')) === 'Saved', { what: 'the saved settings' });
    await clickWhenThere(app, '.ai-layer .ai-mini', 'Fetch models');
    await waitFor(async () => (await text(app, '.ai-ok')) === 'Models fetched', { what: 'the model list' });
    assert.equal(await app.execute("return document.querySelector('.ai-layer input[list=ai-model-list]').value"), 'fake-chat');
    await clickWhenThere(app, '.ai-layer .gb-actions button', 'Save');
    await waitFor(async () => (await text(app, '.ai-ok')) === 'Saved', { what: 'the model saved' });
    await clickWhenThere(app, '.ai-layer .gb-actions button', 'Test');
    await waitFor(async () => (await text(app, '.ai-ok'))?.startsWith('Connection works Fake reply: ping'), { what: 'the test reply' });
    await shot(app, 'ai-settings.png');
    await app.click('.ai-layer .profile-back');

    await openTab(app, 'Chats');
    await clickWhenThere(app, '.conv-item', 'Carol');
    await waitFor(async () => (await text(app, '.chat-body'))?.includes('Lunch tomorrow?'), { what: 'the conversation' });
    await app.click('.chat-head [aria-label=menu]');
    await clickWhenThere(app, '.head-menu button', 'Summarize chat');
    await waitFor(async () => (await text(app, '.ai-msg.me'))?.includes('Carol: Lunch tomorrow?'), { what: 'the seeded transcript' });
    await fill(app, '.ai-input input', 'Keep it short');
    await app.click('.ai-input button');
    await waitFor(
      async () => (await app.execute("return [...document.querySelectorAll('.ai-msg.ai')].map((m) => m.innerText)")).includes('Fake reply: Keep it short'),
      { what: 'the streamed answer' },
    );
    const chats = (await ai.requests()).filter((r) => r.path.endsWith('/chat/completions'));
    const last = JSON.parse(chats.at(-1).body);
    assert.equal(last.stream, true);
    assert.deepEqual(last.messages.map((m) => m.role), ['user', 'user']);
    assert.ok(last.messages[0].content.includes('Carol: Lunch tomorrow?'));
    await shot(app, 'ai-panel.png');
    await app.click('.ai-layer .profile-back');
  });

  test('the media cache is measured and cleared from the Me page', async () => {
    await openTab(app, 'Me');
    const before = await app.invoke('media_cache_size', {});
    assert.ok(before.value > 0, 'the published pictures are in the cache');
    await clickWhenThere(app, '.me-actions button', 'MB');
    await waitFor(async () => (await text(app, '.me-actions'))?.includes('(0 MB)'), { what: 'the cleared label' });
    assert.equal((await app.invoke('media_cache_size', {})).value, 0);
  });
});
