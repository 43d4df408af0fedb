// Opening and scrolling a long conversation and the memory of a long list, in the real program
// against the dev service, for every program given (see page-session.mjs), in turn:
// - opening the 100,000-message conversation until the newest of its last 100 rows is drawn
//   at the end of the list, also while a sync pass runs; the floor is the page's own read of
//   those 100 rows through the bridge, measured in the same program;
// - the frame times while the list is scrolled with 100 and with 1,000 rows loaded, beside the
//   frame times of a plain scrolling block of as many lines laid over the same page.
// Memory is measured by page-memory.mjs, without the driver: a program under automation keeps
// far more in its web process than the same program started by a user.
// Run under a display and a session bus: bench/run-page-chat-bench [program ...].
import { servicePort, startDevService, waitFor } from '../tests/e2e/harness.mjs';
import {
  TIME_OPENING,
  openConversation,
  pause,
  programs,
  progress,
  signedInHome,
  startSignedIn,
  stats,
  text,
  timedMessagesRead,
} from './page-session.mjs';

const MESSAGES = Number(process.env.BENCH_MESSAGES || 100000);
const OPENS = 7;
const PORT = servicePort;
const SETTLE_MS = 2000;
const newest = `message ${MESSAGES - 1} of conversation 0:`;

// Clicks the conversation and answers the milliseconds until its newest row is drawn inside the
// list's view with the list at its end. `syncing` starts a sync pass just before the click.
const timedOpen = (app, syncing) =>
  app.executeAsync(
    `const [label, syncing, done] = arguments;
     ${TIME_OPENING}
     const list = document.querySelector('.conv-list');
     const item = [...list.querySelectorAll('.conv-item')].find((e) => e.innerText.includes(label));
     if (syncing) window.keloHost.invokeCommand('sync_all', {}).catch(() => {});
     timeOpening(item, label, done);`,
    [newest, syncing],
  );

// Scrolls the element from its end to its top, 60 px per frame, and answers the frame intervals.
const scrollFrames = (app, selector) =>
  app.executeAsync(
    `const [selector, done] = arguments;
    const list = document.querySelector(selector);
    list.scrollTop = list.scrollHeight;
    const times = [];
    let last = null;
    const step = (now) => {
      if (last !== null) times.push(now - last);
      last = now;
      // Stay clear of the top, where the list asks for older messages.
      if (list.scrollTop <= 100 || times.length >= 300) return done(times);
      list.scrollTop -= 60;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);`,
    [selector],
  );

// A block of plain lines as tall as the conversation's, over the page: the floor of scrolling.
const plainBlock = (app, lines) =>
  app.execute(
    `document.getElementById('bench-plain')?.remove();
     const block = document.createElement('div');
     block.id = 'bench-plain';
     block.style.cssText = 'position:fixed;left:400px;top:80px;width:600px;height:600px;overflow-y:auto;background:#fff;z-index:9999';
     for (let i = 0; i < arguments[0]; i++) {
       const line = document.createElement('div');
       line.style.cssText = 'padding:20px 16px';
       line.textContent = 'line ' + i + ' of the plain block: the quick brown fox jumps over the lazy dog';
       block.appendChild(line);
     }
     document.body.appendChild(block);`,
    [lines],
  );

// Asks for older messages from the top until at least `rows` are loaded (each look from the
// top may ask for one page more); answers how many are.
async function loadRows(app, rows) {
  const oldest = await waitFor(
    async () => {
      await app.execute(`const list = document.querySelector('.chat-body');
        list.scrollTop = 0;
        list.dispatchEvent(new Event('scroll'));`);
      await pause(300);
      const first = await app.execute(
        `const list = document.querySelector('.chat-body');
         list.scrollTop = 0;
         const found = /message (\\d+) of/.exec(list.querySelector('.msg')?.innerText || '');
         return found ? Number(found[1]) : null;`,
      );
      return first !== null && first <= MESSAGES - rows ? first : null;
    },
    { timeout: 120000, interval: 0, what: `${rows} rows loaded` },
  );
  return MESSAGES - oldest;
}

const results = new Map();
const note = (label, values) => {
  if (!results.has(label)) results.set(label, []);
  results.get(label).push(...values);
};

// Opening and scrolling, one long conversation.
{
  const dev = await startDevService({ port: PORT, env: { SEED_CONVERSATIONS: '1', SEED_MESSAGES: String(MESSAGES) } });
  try {
    const signIn = Date.now();
    const home = await signedInHome(programs[0], newest);
    console.log(`sign-in and first sync of ${MESSAGES} messages: ${((Date.now() - signIn) / 1000).toFixed(1)} s`);
    for (const [index, binary] of programs.entries()) {
      const name = `program ${index + 1}`;
      progress(`${name}: opening and scrolling`);
      const app = await startSignedIn(binary, home, newest);
      try {
        await app.call('POST', '/window/rect', { width: 1280, height: 800 });
        for (let i = 0; i < OPENS; i++) {
          for (const syncing of [false, true]) {
            await openConversation(app, 'Carol');
            await waitFor(async () => !(await text(app, '.chat-body'))?.includes(newest), { what: 'the other conversation' });
            // Every switch starts a sync pass; the next opening is timed once it is done (or,
            // for the second series, while the pass started with the click runs).
            await pause(SETTLE_MS);
            await app.execute("document.querySelector('.conv-list').scrollTop = 0");
            note(`${name}: open${syncing ? ' while a sync pass runs' : ''}`, [await timedOpen(app, syncing)]);
          }
          await pause(SETTLE_MS);
          note(`${name}: floor, local_messages(100) through the bridge`, [await timedMessagesRead(app, 'bulk-0')]);
        }
        await pause(SETTLE_MS);
        note(`${name}: scroll frames, 100 rows`, await scrollFrames(app, '.chat-body'));
        await plainBlock(app, 100);
        note(`${name}: floor, plain block of 100 lines`, await scrollFrames(app, '#bench-plain'));
        await app.execute("document.getElementById('bench-plain').remove()");
        progress(`${name}: loading 1000 rows`);
        const loaded = await loadRows(app, 1000);
        await pause(SETTLE_MS);
        note(`${name}: scroll frames, 1000 rows (${loaded} loaded)`, await scrollFrames(app, '.chat-body'));
        await plainBlock(app, 1000);
        note(`${name}: floor, plain block of 1000 lines`, await scrollFrames(app, '#bench-plain'));
      } finally {
        await app.close();
      }
    }
  } finally {
    await dev.stop();
  }
}

programs.forEach((binary, index) => console.log(`program ${index + 1}: ${binary}`));
for (const [label, values] of results) console.log(`${label}: ${stats(values.filter((v) => v !== null))}`);
