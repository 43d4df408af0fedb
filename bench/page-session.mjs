// What the page benchmarks share: a signed-in program against the dev service, figures
// summarised the same way, and the programs to compare (KELO_BINARIES, blank-separated, else
// KELO_BINARY), each measured in turn within one run so that every figure has its neighbours.
import { cpSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { keloBinary, makeHome, startApp, waitFor } from '../tests/e2e/harness.mjs';

const SCRIPT_TIMEOUT_MS = 60000;

// Progress of a long run, on standard error so that the figures stay apart.
export const progress = (line) => process.stderr.write(`[bench] ${line}\n`);

export const programs = (process.env.KELO_BINARIES || keloBinary).split(/\s+/).filter(Boolean);

export const text = (app, selector) =>
  app.execute('const el = document.querySelector(arguments[0]); return el ? el.innerText : null;', [selector]);

export const fill = (app, selector, value) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    [selector, value],
  );

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program's marks (KELO_BENCH_MARKS) tell when its calls were made and answered.
export const marksEnv = { KELO_BENCH_MARKS: '1' };

// Every sync_all the page asked for so far has answered: the list is drawn long before a first
// pass has fetched every history.
export async function passesDone(app) {
  const calls = new Map();
  for (const [, kind, n] of (await app.stderr()).matchAll(/bench: (call|answered) (\d+) sync_all at/g)) {
    calls.set(n, kind === 'answered' || calls.get(n) === true);
  }
  return calls.size > 0 && [...calls.values()].every(Boolean);
}

// Signs alice in once and waits until the list shows `listed` and the first passes have ended;
// answers the folders, so that every later start (of any program) begins signed in with the
// store already filled.
export async function signedInHome(binary, listed, timeout = 600000) {
  const home = makeHome();
  const app = await startApp({ home, binary, env: marksEnv });
  try {
    await waitFor(() => text(app, '.login-card'), { what: 'the sign-in page' });
    await fill(app, '.login-card input[type=text], .login-card input:not([type])', 'alice');
    await fill(app, '.login-card input[type=password]', 'alice123');
    await app.click('.login-card .primary');
    await waitFor(async () => (await text(app, '.conv-list'))?.includes(listed), {
      timeout,
      interval: 500,
      what: `"${listed}" in the conversation list`,
    });
    await waitFor(() => passesDone(app), { timeout, interval: 500, what: 'the first sync passes' });
  } finally {
    await app.close();
  }
  return home;
}

// A private copy of a prepared home, so that one program's run leaves nothing for the next.
export function copyHome(home) {
  const root = mkdtempSync(join(tmpdir(), 'kelo-bench-'));
  const copy = { root };
  for (const key of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR']) {
    copy[key] = join(root, key);
    cpSync(home[key], copy[key], { recursive: true });
  }
  copy.appDir = join(copy.XDG_CONFIG_HOME, 'pub.kelo.client');
  return copy;
}

// Starts `binary` signed in and waits for the list; the first sync pass is let finish, since
// it holds the store and would be timed along with whatever is measured next.
export async function startSignedIn(binary, home, listed) {
  const app = await startApp({ home: copyHome(home), binary, env: marksEnv });
  // A page that never gets where a measurement waits for fails the run instead of holding it.
  await app.call('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS });
  await waitFor(async () => (await text(app, '.conv-list'))?.includes(listed), {
    timeout: 120000,
    interval: 200,
    what: 'the conversation list',
  });
  await waitFor(() => passesDone(app), { timeout: 120000, interval: 200, what: 'the first sync pass' });
  await pause(1000);
  return app;
}

export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

export const stats = (values) => {
  if (values.length === 0) return 'no samples';
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return `median ${quantile(values, 0.5).toFixed(1)} ms, mean ${mean.toFixed(1)} ms, p95 ${quantile(values, 0.95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms (n=${values.length})`;
};

// Page script that defines findRow(label, found): scrolls the conversation list from its top
// until a row whose text includes `label` is drawn (a long list draws only the rows in view),
// and calls found with that row, or with null when the list ends without one.
export const FIND_ROW = `
  const findRow = (label, found) => {
    const list = document.querySelector('.conv-list');
    list.scrollTop = 0;
    const look = () => {
      const row = [...list.querySelectorAll('.conv-item')].find((e) => e.innerText.includes(label));
      if (row) return found(row);
      if (list.scrollTop + list.clientHeight >= list.scrollHeight) return found(null);
      list.scrollTop += list.clientHeight / 2;
      requestAnimationFrame(() => requestAnimationFrame(look));
    };
    look();
  };`;

// Page script that defines timeOpening(row, label, done): clicks the conversation row and calls
// done with the milliseconds until the chat's newest row, whose text includes `label`, is drawn
// inside the chat's view with the view at its end.
export const TIME_OPENING = `
  const timeOpening = (row, label, done) => {
    const start = performance.now();
    row.click();
    const check = () => {
      const body = document.querySelector('.chat-body');
      const rows = body ? body.querySelectorAll('.msg') : [];
      const last = rows[rows.length - 1];
      if (last && last.innerText.includes(label)) {
        const view = body.getBoundingClientRect();
        const box = last.getBoundingClientRect();
        const atEnd = body.scrollTop + body.clientHeight >= body.scrollHeight - 2;
        if (atEnd && box.bottom <= view.bottom + 1 && box.top >= view.top) {
          return requestAnimationFrame(() => done(performance.now() - start));
        }
      }
      requestAnimationFrame(check);
    };
    check();
  };`;

// The page's read of a conversation's newest 100 rows through the bridge, in milliseconds (null
// when it fails): the part of opening it that no drawing can shorten.
export const timedMessagesRead = (app, convId) =>
  app.executeAsync(
    `const [convId, done] = arguments;
     const start = performance.now();
     window.keloHost.invokeCommand('local_messages', { convId, limit: 100 }).then(
       () => done(performance.now() - start), () => done(null));`,
    [convId],
  );

// Clicks the conversation row whose text includes `label`; answers whether one was found.
export const openConversation = (app, label) =>
  app.executeAsync(
    `const [label, done] = arguments;
     ${FIND_ROW}
     findRow(label, (row) => {
       if (row) row.click();
       done(row !== null);
     });`,
    [label],
  );
