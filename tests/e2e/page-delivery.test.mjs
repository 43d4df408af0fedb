// What the page keeps and shows across a sign-out, a recall and a restart of the dev service,
// in the real program: the next user sees nothing of the previous one, a recalled message is
// previewed as recalled, and a service that goes on from its world file hands out fresh ids.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callService as service, makeHome, servicePort, startApp, startDevService, waitFor } from './harness.mjs';
import { clickWhenThere, openConversation, quietDialogs, rowWith, shot, shots, signIn, text, write } from './page-actions.mjs';

async function signOut(app) {
  await app.click('.tabbar .tab:nth-child(4)');
  await clickWhenThere(app, '.me-actions .danger', 'Sign out');
  await waitFor(() => text(app, '.login-card'), { what: 'the sign-in page after signing out' });
}

const listNames = (app) =>
  app.execute("return [...document.querySelectorAll('.conv-list .conv-name')].map((e) => e.innerText);");

// Holds every read of the two lists the page makes from now on (their answers never come), or
// fails them, by catching the page's calls before they cross to the program. Counts them.
const holdListReads = (app, how) =>
  app.execute(
    `window.__lists = { how: arguments[0], seen: 0 };
     if (window.__listsCaught) return;
     window.__listsCaught = true;
     window.addEventListener('kelo-host-call', (event) => {
       const [id, command] = JSON.parse(event.detail);
       if (!window.__lists.how || !['local_conversations', 'local_friends'].includes(command)) return;
       event.stopImmediatePropagation();
       window.__lists.seen += 1;
       if (window.__lists.how !== 'fail') return;
       const answer = JSON.stringify({ ok: false, error: 'store busy' });
       window.dispatchEvent(new CustomEvent('kelo-host-answer', { detail: id + ':' + answer }));
     }, true);`,
    [how],
  );

describe('the next user after a sign-out', { timeout: 240000 }, () => {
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

  for (const [how, user, password] of [['hold', 'bob', 'bob123'], ['fail', 'carol', 'carol123']]) {
    test(`sees nothing of the previous user while their first reads ${how === 'hold' ? 'are held' : 'fail'}`, async () => {
      if (how === 'hold') await signIn(app);
      await waitFor(async () => (await listNames(app)).includes('Carol'), { what: "alice's list" });
      assert.ok(await app.execute("return !!document.querySelector('.conv-list .badge')"), 'alice has unread badges');
      await signOut(app);
      await holdListReads(app, how);
      // Nothing is listed yet: the sign-in is done once the list is drawn.
      await signIn(app, user, password, '');
      // The first reads after the sign-in and after its sync pass.
      await waitFor(() => app.execute('return window.__lists.seen >= 4'), { what: 'the held reads' });
      await shot(app, `next-user-reads-${how}.png`);
      assert.deepEqual(
        await app.execute(`return {
          rows: document.querySelectorAll('.conv-item').length,
          badges: document.querySelectorAll('.badge, .tab-badge').length,
          logo: document.querySelector('.logo').innerText,
        };`),
        { rows: 0, badges: 0, logo: 'Kelo' },
      );

      // Let the reads through: the next change brings this user's own list.
      await app.execute('window.__lists.how = null;');
      const peer = user === 'bob' ? 'u-carol' : 'u-bob';
      await service('POST', '/__test/messages', { conversation_id: 'g-team', sender_id: peer, content: `hello ${user}` });
      await waitFor(async () => (await text(app, '.conv-list'))?.includes(`hello ${user}`), {
        timeout: 60000,
        what: `${user}'s own list`,
      });
      const names = await listNames(app);
      assert.ok(names.includes('Alice'), names.join(', '));
      assert.ok(!names.includes(user === 'bob' ? 'Carol' : 'Bob'), `nothing of alice's in ${names.join(', ')}`);
      if (how === 'hold') {
        await signOut(app);
        await signIn(app);
      }
    });
  }
});

describe('the dev service going on from its world file', { timeout: 240000 }, () => {
  let folder;
  let world;
  let dev;
  let app;
  const startService = () => startDevService({ port: servicePort, args: ['--state-file', world] });
  const chatText = () => text(app, '.chat-body');
  before(async () => {
    mkdirSync(shots, { recursive: true });
    folder = mkdtempSync(join(tmpdir(), 'kelo-world-'));
    world = join(folder, 'world.json');
    dev = await startService();
    app = await startApp({ home: makeHome() });
    await quietDialogs(app);
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test('previews a recalled message as recalled, in the list and in the chat', async () => {
    await signIn(app);
    await openConversation(app, 'Bob');
    await write(app, 'sent to the wrong chat');
    const { id } = await waitFor(async () => {
      const row = await rowWith(app, 'sent to the wrong chat');
      return row && row.id > 0 && row;
    }, { what: 'the sent message, stored' });
    await app.execute(
      `document.querySelector('[data-mid="' + arguments[0] + '"]')
         .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 500, clientY: 300 }));`,
      [id],
    );
    await clickWhenThere(app, '.msg-menu button', 'Recall');
    await waitFor(async () => (await text(app, '.conv-list'))?.includes('你撤回了一条消息'), {
      timeout: 60000,
      what: 'the recalled preview in the list',
    });
    // The name stands in an isolate of its own (U+2068 ... U+2069) inside the sentence.
    await waitFor(async () => (await chatText())?.includes('\u2068You\u2069 recalled a message'), { what: 'the recalled line' });
    const list = await text(app, '.conv-list');
    assert.ok(!list.includes('sent to the wrong chat'), list);
    await shot(app, 'recalled-preview.png');
  });

  test('hands out fresh ids after a restart, and a new message shows in the chat', async () => {
    const before = await service('POST', '/__test/messages', { conversation_id: 'c-alice-bob', sender_id: 'u-bob', content: 'before the restart' });
    await waitFor(async () => (await chatText())?.includes('before the restart'), { timeout: 60000, what: 'the first message' });
    await dev.stop();
    dev = await startService();
    const afterRestart = await service('POST', '/__test/messages', { conversation_id: 'c-alice-bob', sender_id: 'u-bob', content: 'after the restart' });
    assert.equal(afterRestart.id, before.id + 1);
    // The realtime connection comes back after its back-off, or the 30-second pass finds it.
    await waitFor(async () => (await chatText())?.includes('after the restart'), { timeout: 90000, what: 'the new message in the chat' });
    assert.ok((await chatText()).includes('before the restart'));
    await shot(app, 'after-service-restart.png');
  });
});
