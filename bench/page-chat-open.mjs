// Measures, in the real program against the dev service, how long opening a conversation of
// 100,000 stored messages takes until its last 100 are drawn, and the frame times while the
// list is scrolled with 100 and with 1,000 rows loaded.
// Run under a display and a session bus: bench/run-page-chat-bench [program]. A program built
// for another service port (KELO_SERVICE_BASE) is measured with KELO_SERVICE_PORT set to it,
// so that the run does not take turns with end-to-end tests on the default port.
import { makeHome, startApp, startDevService, waitFor } from '../tests/e2e/harness.mjs';

const MESSAGES = Number(process.env.BENCH_MESSAGES || 100000);
const OPENS = 7;
const SETTLE_MS = 2000;
const PORT = Number(process.env.KELO_SERVICE_PORT || 8787);

const text = (app, selector) =>
  app.execute('const el = document.querySelector(arguments[0]); return el ? el.innerText : null;', [selector]);
const fill = (app, selector, value) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    [selector, value],
  );

// Clicks the conversation and answers the milliseconds until its newest 100 rows are on screen.
const timedOpen = (app, index) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const item = document.querySelectorAll('.conv-list .conv-item')[arguments[0]];
     const start = performance.now();
     item.click();
     const check = () => {
       const rows = document.querySelectorAll('.chat-body .msg');
       const last = rows[rows.length - 1];
       if (rows.length >= 100 && last && last.innerText.includes('message ${MESSAGES - 1} ')) {
         requestAnimationFrame(() => done(performance.now() - start));
       } else requestAnimationFrame(check);
     };
     check();`,
    [index],
  );

// Scrolls the list from its end to its top, 60 px per frame, and answers the frame intervals.
const scrollFrames = (app) =>
  app.executeAsync(`const done = arguments[0];
    const list = document.querySelector('.chat-body');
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
    requestAnimationFrame(step);`);

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return `median ${pick(0.5).toFixed(1)} ms, mean ${mean.toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (n=${values.length})`;
};

const dev = await startDevService({ port: PORT, env: { SEED_CONVERSATIONS: '1', SEED_MESSAGES: String(MESSAGES) } });
const app = await startApp({ home: makeHome() });
try {
  await waitFor(() => text(app, '.login-card'), { what: 'the sign-in page' });
  await fill(app, '.login-card input[type=text], .login-card input:not([type])', 'alice');
  await fill(app, '.login-card input[type=password]', 'alice123');
  const signIn = Date.now();
  await app.click('.login-card .primary');
  await waitFor(async () => (await text(app, '.conv-list'))?.includes(`message ${MESSAGES - 1} `), {
    timeout: 600000,
    interval: 500,
    what: 'the bulk conversation in the list',
  });
  console.log(`sign-in and first sync of ${MESSAGES} messages: ${((Date.now() - signIn) / 1000).toFixed(1)} s`);

  const index = await app.execute(
    `return [...document.querySelectorAll('.conv-list .conv-item')].findIndex((e) => e.innerText.includes('message ${MESSAGES - 1} '))`,
  );
  const other = index === 0 ? 1 : 0;
  const opens = [];
  for (let i = 0; i < OPENS; i++) {
    await app.execute(`document.querySelectorAll('.conv-list .conv-item')[${other}].click()`);
    await waitFor(async () => !(await text(app, '.chat-body'))?.includes(`message ${MESSAGES - 1} `), { what: 'the other conversation' });
    // The sync pass that every switch starts holds the store for a while; measuring the next
    // opening while it still runs would time that pass rather than the opening.
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    opens.push(await timedOpen(app, index));
  }
  console.log(`open until the last 100 are drawn: ${stats(opens)}`);
  console.log(`scroll frames, 100 rows: ${stats(await scrollFrames(app))}`);

  for (let rows = 100; rows < 1000; rows += 100) {
    await app.execute("document.querySelector('.chat-body').scrollTop = 0; document.querySelector('.chat-body').dispatchEvent(new Event('scroll'))");
    await waitFor(() => app.execute(`return document.querySelectorAll('.chat-body .msg').length >= ${rows + 100}`), { what: `${rows + 100} rows` });
  }
  console.log(`scroll frames, 1000 rows: ${stats(await scrollFrames(app))}`);
} finally {
  await app.close();
  await dev.stop();
}
