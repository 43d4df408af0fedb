// Keystroke to painted character in the real program: 500 keys typed at 30 a second as real
// key events into the composer and into the sidebar's search box, with a 100-row conversation
// open and BENCH_CONVERSATIONS (200) conversations listed. Each key's time runs from its key
// event to the end of the first frame drawn after its character is in the field; every key must
// arrive. The floor is the same typing into a bare text area laid over the same page, outside
// the page's script. Before the typing, the same list's opening of a 100-row conversation (from
// another one) until its newest row is drawn at the end, beside the page's own read of those
// rows through the bridge.
// Run under a display and a session bus: bench/run-page-chat-bench [program ...].
import { servicePort, startDevService, waitFor } from '../tests/e2e/harness.mjs';
import { typeAtPace } from '../tests/e2e/page-actions.mjs';
import {
  FIND_ROW,
  TIME_OPENING,
  openConversation,
  passesDone,
  pause,
  programs,
  signedInHome,
  startSignedIn,
  stats,
  timedMessagesRead,
} from './page-session.mjs';

const CONVERSATIONS = Number(process.env.BENCH_CONVERSATIONS || 200);
const OPEN = 3;
const OTHER = 4;
const OPENS = 5;
const MESSAGES = 100;
const KEYS = Number(process.env.BENCH_KEYS || 500);
const KEY_INTERVAL_MS = Math.round(1000 / 30);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 2);
const PORT = servicePort;

// Letters and blanks in a fixed pseudo-random order, so every run types the same text.
function typedText(length) {
  let seed = 7;
  let out = '';
  for (let i = 0; i < length; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    out += i % 6 === 5 ? ' ' : String.fromCharCode(97 + (seed % 26));
  }
  return out;
}

// Records, for every character that reaches the field, the wall-clock time at the end of the
// first frame drawn after it; the typist records when it sent each key, on the same clock.
const PROBE = `
  const field = document.querySelector(arguments[0]);
  const probe = { painted: [] };
  window.__typingProbe = probe;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => probe.painted.push(performance.timeOrigin + performance.now());
  field.addEventListener('input', () => requestAnimationFrame(() => channel.port2.postMessage(0)));
  field.focus();
  return true;`;

// A plain text area over everything, which no script of the page listens to.
const BARE_FIELD = `
  const bare = document.createElement('textarea');
  bare.id = 'bench-bare';
  bare.style.cssText = 'position:fixed;left:20px;bottom:20px;width:300px;height:40px;z-index:9999';
  document.body.appendChild(bare);
  return true;`;

// Real key events, at a steady pace whatever the program does with them (a driver would wait
// for each key to be taken). Answers the time each key was sent.
const typeKeys = (keys) => typeAtPace(keys, KEY_INTERVAL_MS);

// While the keys go in, the other side keeps writing: a message in the open conversation every
// 2 s and one in another conversation every 0.5 s, each reported to the page as a change.
function startTraffic(openIndex) {
  let tick = 0;
  const timer = setInterval(() => {
    tick += 1;
    const i = tick % 4 === 0 ? openIndex : (tick * 7) % CONVERSATIONS;
    fetch(`http://127.0.0.1:${PORT}/__test/messages`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ conversation_id: `bulk-${i}`, sender_id: `u-bulk-${i}`, content: `traffic ${tick}` }),
    }).catch(() => {});
  }, 500);
  return () => clearInterval(timer);
}

// Clicks the conversation's row (scrolled into the list's view first) and answers the
// milliseconds until its newest row is drawn inside the view with the view at its end.
const timedOpen = (app, conversation) =>
  app.executeAsync(
    `const [label, done] = arguments;
     ${FIND_ROW}
     ${TIME_OPENING}
     findRow(label, (row) => (row ? timeOpening(row, label, done) : done(null)));`,
    [`message ${MESSAGES - 1} of conversation ${conversation}:`],
  );

async function measureField(app, selector, keys) {
  await app.execute(PROBE, [selector]);
  const stopTraffic = startTraffic(OPEN);
  let sent;
  try {
    sent = typeKeys(keys);
  } finally {
    stopTraffic();
  }
  // Whatever is still queued gets its chance to land before the field is read.
  await pause(1500);
  const value = await app.execute('return document.querySelector(arguments[0]).value', [selector]);
  const painted = await app.execute('return window.__typingProbe.painted');
  const times = painted.slice(0, sent.length).map((at, i) => at - sent[i]);
  return { times, lost: keys.length - [...value].length, wrong: value !== keys };
}

const opens = new Map();
const noteOpen = (label, value) => {
  if (!opens.has(label)) opens.set(label, []);
  if (value !== null) opens.get(label).push(value);
};

const results = new Map();
const note = (label, run) => {
  if (!results.has(label)) results.set(label, { times: [], lost: 0, wrong: 0 });
  const r = results.get(label);
  r.times.push(...run.times);
  r.lost += Math.max(0, run.lost);
  r.wrong += run.wrong ? 1 : 0;
};

const dev = await startDevService({
  port: PORT,
  env: { SEED_CONVERSATIONS: String(CONVERSATIONS), SEED_MESSAGES: String(MESSAGES) },
});
try {
  const newest = `message ${MESSAGES - 1} of conversation`;
  const home = await signedInHome(programs[0], newest);
  const keys = typedText(KEYS);
  for (let round = 0; round < ROUNDS; round++) {
    for (const [index, binary] of programs.entries()) {
      const app = await startSignedIn(binary, home, newest);
      try {
        await app.call('POST', '/window/rect', { width: 1280, height: 800 });
        await app.execute('window.alert = () => {}; window.confirm = () => false;');
        for (let i = 0; i < OPENS; i++) {
          // Every opening restarts the refresh cycle, whose sync pass is let end before the next.
          for (const conversation of [OTHER, OPEN]) {
            const opened = await timedOpen(app, conversation);
            await waitFor(() => passesDone(app), { timeout: 120000, interval: 100, what: 'the pass of the opening' });
            await pause(500);
            if (conversation === OPEN) noteOpen(`program ${index + 1}: opening a 100-row conversation`, opened);
          }
          noteOpen(`program ${index + 1}: floor, local_messages(100) through the bridge`, await timedMessagesRead(app, `bulk-${OPEN}`));
        }
        await waitFor(async () => (await app.execute("return document.querySelector('.chat-body')?.innerText || ''")).includes(`of conversation ${OPEN}:`), {
          what: 'the open conversation',
        });
        await pause(1000);
        await app.execute(BARE_FIELD);
        note('floor: bare text area', await measureField(app, '#bench-bare', keys));
        note(`program ${index + 1} composer`, await measureField(app, '.chat-input textarea', keys));
        note(`program ${index + 1} search box`, await measureField(app, '.side-search input', keys));
      } finally {
        await app.close();
      }
    }
  }
} finally {
  await dev.stop();
}

programs.forEach((binary, index) => console.log(`program ${index + 1}: ${binary}`));
console.log(`${CONVERSATIONS + 4} conversations listed`);
for (const [label, values] of opens) console.log(`${label}: ${stats(values)}`);
for (const [label, r] of results) {
  console.log(`${label}: ${stats(r.times)}; keys lost ${r.lost}, runs with a wrong text ${r.wrong}`);
}
console.log(`(${KEYS} keys at ${KEY_INTERVAL_MS} ms a key in each field, ${ROUNDS} rounds; target: median under 16 ms, no key lost)`);
