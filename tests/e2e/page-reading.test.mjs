// Reading a conversation in the real program against the dev service: the newest message stays
// in view while the composer grows and its panels open, right-to-left texts and direction
// controls from other people, and the plus glyphs at 100% and 200% scale.
// The program talks to the service origin its build was configured with (servicePort).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { callService as service, makeHome, servicePort, startApp, startDevService, waitFor } from './harness.mjs';
import { fill, openConversation, shot, shots, signIn, text } from './page-actions.mjs';

const post = (fields) => service('POST', '/__test/messages', fields);

const nextFrames = (app) =>
  app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// Where the newest message is, seen against the list's own box.
const newestRow = (app) =>
  app.execute(`const list = document.querySelector('.chat-body');
    const rows = list.querySelectorAll('[data-mid]');
    const last = rows[rows.length - 1];
    const view = list.getBoundingClientRect();
    const box = last.getBoundingClientRect();
    return { text: last.innerText, inView: box.top >= view.top - 1 && box.bottom <= view.bottom + 1, listHeight: view.height };`);

// Whether `char` is drawn by an installed font in the font of `selector`: the missing glyph of
// a private-use character, drawn the same way, is what a character no font has looks like.
const drawsGlyph = (app, selector, char) =>
  app.execute(`const font = getComputedStyle(document.querySelector(arguments[0])).font;
    const pixels = (c) => {
      const canvas = document.createElement('canvas');
      canvas.width = 80; canvas.height = 80;
      const g = canvas.getContext('2d');
      g.font = font.replace(/\\d+(\\.\\d+)?px/, '48px');
      g.fillText(c, 10, 60);
      return Array.from(g.getImageData(0, 0, 80, 80).data).join();
    };
    return pixels(arguments[1]) !== pixels('\\uE000');`, [selector, char]);

describe('reading a conversation in the real program', { timeout: 600000 }, () => {
  let dev;
  let app;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    dev = await startDevService({ port: servicePort });
    for (let i = 1; i <= 40; i++) {
      await post({ conversation_id: 'c-alice-bob', sender_id: i % 3 ? 'u-bob' : 'u-alice', content: `line ${i} of a long talk` });
    }
    await post({ conversation_id: 'c-alice-bob', sender_id: 'u-bob', content: 'the newest message' });
    app = await startApp({ home: makeHome() });
    await signIn(app);
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('the newest message stays in view when a panel opens or the composer grows', async () => {
    await openConversation(app, 'Bob');
    await waitFor(async () => (await newestRow(app)).text.includes('the newest message'), { what: 'the newest message' });
    await waitFor(async () => (await newestRow(app)).inView, { what: 'the newest message in view' });
    const before = await newestRow(app);
    const opened = [];
    // Each change is looked at in the first frames after it, when a reader sees it.
    for (const [name, act, panel] of [
      ['emoji', "document.querySelector('[aria-label=emoji]').click()", '.emoji-panel'],
      ['plus', "document.querySelector('[aria-label=more]').click()", '.plus-grid'],
    ]) {
      await app.execute(act);
      await nextFrames(app);
      const row = await newestRow(app);
      assert.ok(await app.execute(`return !!document.querySelector('${panel}')`), `${name} panel open`);
      assert.ok(row.listHeight < before.listHeight - 50, `${name}: the list gave room to the panel`);
      opened.push([name, row.inView]);
      await shot(app, `reading-${name}-panel.png`);
    }
    await app.execute("document.querySelector('[aria-label=more]').click()");
    await fill(app, '.chat-input textarea', 'a draft\nof four\nlines that\ngrow the box');
    await nextFrames(app);
    opened.push(['a grown composer', (await newestRow(app)).inView]);
    await shot(app, 'reading-grown-composer.png');
    await fill(app, '.chat-input textarea', '');
    assert.deepEqual(opened, [['emoji', true], ['plus', true], ['a grown composer', true]]);
  });

  test('texts from other people read in their own direction, and direction controls reorder nothing', async () => {
    const arabic = 'مرحبا بالعالم، هذه رسالة طويلة بما يكفي لكي تقطع في قائمة المحادثات.';
    const group = await service('POST', '/api/conversations', { type: 'group', name: 'فريق العمل', member_ids: ['u-alice', 'u-carol'] }, 'token-bob');
    const gid = group.id;
    await post({ conversation_id: gid, sender_id: 'u-bob', type: 'file', content: 'RLO-evil-\u202Etxt.exe · 8KB', media_url: '/uploads/nothing.bin' });
    await post({ conversation_id: gid, sender_id: 'u-carol', content: 'a bell\u0007 and an escape\u001B' });
    await post({ conversation_id: gid, sender_id: 'u-bob', content: arabic });
    await waitFor(async () => (await text(app, '.conv-list'))?.includes('فريق العمل'), { timeout: 60000, what: 'the Arabic group' });
    await app.click('.chat-back');
    await nextFrames(app);
    const preview = await app.execute(`const row = [...document.querySelectorAll('.conv-list .conv-item')].find((e) => e.innerText.includes('فريق العمل'));
      const last = row.querySelector('.conv-last');
      const name = row.querySelector('.conv-name bdi');
      return { direction: getComputedStyle(last).direction, cut: last.scrollWidth > last.clientWidth,
               nameIsolated: getComputedStyle(name).unicodeBidi };`);
    assert.deepEqual(preview, { direction: 'rtl', cut: true, nameIsolated: 'isolate' });
    await shot(app, 'reading-rtl-list.png');

    await openConversation(app, 'فريق العمل');
    await waitFor(async () => (await text(app, '.chat-body'))?.includes('escape'), { what: 'the messages' });
    await nextFrames(app);
    const drawn = await app.execute(`
      // Where a piece of a text node is drawn.
      const at = (el, piece) => {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const i = node.data.indexOf(piece);
          if (i < 0) continue;
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + piece.length);
          return range.getBoundingClientRect();
        }
        return null;
      };
      const bubbles = [...document.querySelectorAll('.chat-body .btext')];
      const rtl = bubbles.find((e) => e.innerText.startsWith('مرحبا'));
      const file = document.querySelector('.chat-body .file-name');
      const controls = bubbles.find((e) => e.innerText.includes('bell'));
      return {
        rtlDirection: getComputedStyle(rtl).direction,
        fullStopAtLeft: at(rtl, '.').left < at(rtl, 'مرحبا').left,
        fileName: file.innerText,
        txtBeforeExe: at(file, 'txt').left < at(file, '.exe').left,
        controls: controls.innerText,
      };`);
    assert.deepEqual(drawn, {
      rtlDirection: 'rtl',
      fullStopAtLeft: true,
      // Each code stands in a left-to-right isolate of its own (U+2066 ... U+2069).
      fileName: 'RLO-evil-\u2066[U+202E]\u2069txt.exe',
      txtBeforeExe: true,
      controls: 'a bell\u2066[U+0007]\u2069 and an escape\u2066[U+001B]\u2069',
    });
    await shot(app, 'reading-rtl-chat.png');
    await app.click('.chat-back');
  });

  test('the plus glyphs are drawn by an installed font; the scan sign would not be', async () => {
    assert.equal(await app.execute('return devicePixelRatio'), 1);
    assert.equal(await drawsGlyph(app, '.side-add', '＋'), true);
    assert.equal(await drawsGlyph(app, '.side-add', '⛶'), false);
    await openConversation(app, 'Bob');
    assert.equal(await text(app, '.plus-btn'), '＋');
    assert.equal(await drawsGlyph(app, '.plus-btn', '＋'), true);
    await shot(app, 'glyphs-100.png');
  });
});

describe('the plus glyphs at 200% scale', { timeout: 300000 }, () => {
  let dev;
  let app;
  before(async () => {
    dev = await startDevService({ port: servicePort });
    app = await startApp({ home: makeHome(), env: { GDK_SCALE: '2' } });
    await signIn(app);
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('are drawn by an installed font', async () => {
    assert.equal(await app.execute('return devicePixelRatio'), 2);
    assert.equal(await drawsGlyph(app, '.side-add', '＋'), true);
    await openConversation(app, 'Bob');
    assert.equal(await drawsGlyph(app, '.plus-btn', '＋'), true);
    await shot(app, 'glyphs-200.png');
  });
});
