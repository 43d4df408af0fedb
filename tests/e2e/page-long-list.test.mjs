// A long conversation list in the real program: it is drawn as soon as the sign-in's first pass
// has stored the conversations, before any history is fetched; and each read of it again crosses
// the bridge as its changes, which the page puts together into the whole list.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { callService as service, holdNext, makeHome, servicePort, startApp, startDevService, waitFor, waitUntilHeld } from './harness.mjs';
import { quietDialogs, signIn } from './page-actions.mjs';

const CONVERSATIONS = 300;
const FIRST_HISTORY = '/api/conversations/c-alice-bob/messages';

const control = (path, body = {}) => service('POST', path, body);
const held = async () => (await service('GET', '/__test/held')).held;

// The list as a page that holds no earlier answer gets it, read past the page's bridge script:
// a call of its own, with a number no call of the page has.
const wholeList = (app) =>
  app.executeAsync(`const done = arguments[0];
    const id = 1e9 + Math.floor(Math.random() * 1e6);
    const listen = (event) => {
      if (!event.detail.startsWith(id + ':')) return;
      window.removeEventListener('kelo-host-answer', listen);
      done(JSON.parse(event.detail.slice(String(id).length + 1)));
    };
    window.addEventListener('kelo-host-answer', listen);
    window.dispatchEvent(new CustomEvent('kelo-host-call', { detail: JSON.stringify([id, 'local_conversations', '{}', 0]) }));`);

// Follows the page's calls of local_conversations: which are still unanswered.
const TRACK_READS = `
  if (window.__reads) return;
  window.__reads = new Set();
  window.addEventListener('kelo-host-call', (event) => {
    const [id, command] = JSON.parse(event.detail);
    if (command === 'local_conversations') window.__reads.add(id);
  }, true);
  window.addEventListener('kelo-host-answer', (event) => {
    window.__reads.delete(Number(event.detail.slice(0, event.detail.indexOf(':'))));
  }, true);`;
const readsSettled = (app) => waitFor(() => app.execute('return window.__reads.size === 0'), { what: "the page's own reads" });

// The list through the page's bridge, read `count` times together, and the text that crossed
// for each read.
const pageLists = (app, count) =>
  app.executeAsync(
    `const [count, done] = arguments;
     const mine = [];
     const call = (event) => {
       const [id, command] = JSON.parse(event.detail);
       if (command === 'local_conversations') mine.push(id);
     };
     const crossed = new Map();
     const answer = (event) => {
       const id = Number(event.detail.slice(0, event.detail.indexOf(':')));
       if (mine.includes(id)) crossed.set(id, event.detail.slice(event.detail.indexOf(':') + 1));
     };
     window.addEventListener('kelo-host-call', call, true);
     window.addEventListener('kelo-host-answer', answer, true);
     const reads = Array.from({ length: count }, () => window.keloHost.invokeCommand('local_conversations', {}));
     window.removeEventListener('kelo-host-call', call, true);
     Promise.all(reads).then((lists) => {
       window.removeEventListener('kelo-host-answer', answer, true);
       done(lists.map((list, i) => ({ list, crossed: crossed.get(mine[i]) })));
     });`,
    [count],
  );
const pageList = async (app) => (await pageLists(app, 1))[0];

describe('a long conversation list in the real program', { timeout: 600000 }, () => {
  let dev;
  let app;
  before(async () => {
    dev = await startDevService({ port: servicePort, env: { SEED_CONVERSATIONS: String(CONVERSATIONS), SEED_MESSAGES: '2' } });
    app = await startApp({ home: makeHome() });
    await quietDialogs(app);
  });
  after(async () => {
    await app?.close();
    await dev?.stop();
  });

  test('is drawn while the first pass still waits for the first history', async () => {
    await control('/__test/hold', { method: 'GET', path: FIRST_HISTORY });
    await signIn(app, 'alice', 'alice123', 'Bulk');
    assert.deepEqual(
      (await held()).map((r) => r.target),
      [FIRST_HISTORY],
      'the list is drawn before any history is fetched',
    );
    assert.equal((await app.invoke('local_conversations', {})).value.length, CONVERSATIONS + 4);
    await control('/__test/release');
    await waitFor(async () => (await app.invoke('local_messages', { convId: `bulk-${CONVERSATIONS - 1}` })).value.length === 2, {
      timeout: 120000,
      what: 'the last history stored',
    });
  });

  test('read again after a change, it crosses as its changes and is the whole list', async () => {
    await app.execute(TRACK_READS);
    await readsSettled(app);
    const first = await pageList(app);
    const row = first.list.find((c) => c.id === 'bulk-7');
    assert.deepEqual(await app.invoke('set_conv_flag', { convId: 'bulk-7', flag: 'mute', value: !row.muted }), { ok: true, value: null });
    // The page reads the list again on the change itself; this read follows that one.
    await readsSettled(app);
    const again = await pageList(app);
    const whole = await wholeList(app);
    assert.equal(whole.ok, true);
    assert.deepEqual(again.list, whole.value);
    assert.equal(again.list.find((c) => c.id === 'bulk-7').muted, !row.muted);
    assert.ok('parts' in JSON.parse(again.crossed), 'the read again crossed as changes');
    assert.ok(again.crossed.length * 20 < JSON.stringify(whole.value).length, `${again.crossed.length} characters crossed`);
    // Reads made together (the shell's and an opening conversation's) each cross as changes.
    for (const read of await pageLists(app, 2)) {
      assert.deepEqual(read.list, whole.value);
      assert.ok('parts' in JSON.parse(read.crossed), 'a read made together with another crossed as changes');
    }
    // The rows that did not change are the very objects the page was handed before.
    const unchanged = await app.executeAsync(`const done = arguments[0];
      window.keloHost.invokeCommand('local_conversations', {}).then((a) =>
        window.keloHost.invokeCommand('local_conversations', {}).then((b) => done(a.every((row, i) => row === b[i]))));`);
    assert.equal(unchanged, true);
  });

  // Call numbers start again with every page, so an answer that reached the page loaded again
  // would settle a call of its own: a list would resolve as another command's answer.
  test("a call's answer does not reach the page loaded after it was made", async () => {
    const OLD_CALL = 777777777;
    await holdNext('GET', '/api/friends');
    await app.execute(`window.dispatchEvent(new CustomEvent('kelo-host-call', { detail: JSON.stringify([${OLD_CALL}, 'sync_all', '{}', 0]) }))`);
    await waitUntilHeld(1, "the old page's pass");
    await app.execute('location.reload()');
    await waitFor(async () => (await app.execute("return document.querySelector('.conv-list')?.innerText || ''")).includes('Bulk'), {
      what: 'the list after the reload',
    });
    await app.execute(`window.__answered = [];
      window.addEventListener('kelo-host-answer', (event) => window.__answered.push(Number(event.detail.slice(0, event.detail.indexOf(':')))), true);`);
    await control('/__test/release');
    // A pass asked for now joins the one queued behind the old page's, so it answers after it.
    const pass = await app.executeAsync(`const done = arguments[0];
      window.keloHost.invokeCommand('sync_all', {}).then(() => done('done'), (error) => done(String(error)));`);
    assert.equal(pass, 'done');
    assert.ok(!(await app.execute('return window.__answered')).includes(OLD_CALL), "the old page's answer reached the new page");
  });

  // The new page holds no list, and the one it is sent is the list as it stands.
  test('a page loaded again is sent a list it can use', async () => {
    await app.execute('location.reload()');
    await waitFor(async () => (await app.execute("return document.querySelector('.conv-list')?.innerText || ''")).includes('Bulk'), {
      what: 'the list after the reload',
    });
    assert.deepEqual((await pageList(app)).list, (await wholeList(app)).value);
  });
});
