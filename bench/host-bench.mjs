// Start-up, memory and bridge figures of the real program under Xvfb:
//   xvfb-run -a dbus-run-session -- node bench/host-bench.mjs [build dir] [runs]
// Start-up: exec to the page's first command reaching the dispatcher, median of the runs.
// Memory: PSS of the program and its WebKit processes, 5 s after the first command.
// Bridge: kv_get round trip from the page, median of 20 batches of 100 sequential calls.
// KELO_BENCH_ENV='{"NAME":"value"}' adds variables to every run (renderer switches).
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { makeHome, startApp } from '../tests/e2e/harness.mjs';

const build = resolve(process.argv[2] ?? 'build');
const runs = Number(process.argv[3] ?? 10);
const binary = join(build, 'src', 'host', 'kelo');
const extraEnv = JSON.parse(process.env.KELO_BENCH_ENV ?? '{}');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function launch() {
  const home = makeHome();
  const env = { ...process.env, ...extraEnv, KELO_BENCH_MARKS: '1' };
  for (const key of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR']) {
    env[key] = home[key];
  }
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const exited = new Promise((r) => child.once('exit', r));
  const firstCommand = new Promise((resolveMark, reject) => {
    let text = '';
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const mark = text.match(/bench: first command \S+ at (\d+)/);
      if (mark) resolveMark(Number(BigInt(mark[1]) - started) / 1e6);
    });
    child.once('exit', () => reject(new Error(`kelo exited before its first command:\n${text}`)));
  });
  return { child, exited, firstCommand };
}

async function stop({ child, exited }) {
  child.kill('SIGTERM');
  await exited;
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended while the table was read.
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// PSS splits shared pages among every process mapping them, so it drops while other WebKit
// programs run on the machine; the private (unshared) pages are reported beside it.
function memoryKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return { pss: field('Pss'), private: field('Private_Clean') + field('Private_Dirty') };
}

const startups = [];
for (let i = 0; i < runs; i++) {
  const run = launch();
  startups.push(await run.firstCommand);
  await stop(run);
}

const run = launch();
await run.firstCommand;
await new Promise((r) => setTimeout(r, 5000));
const processes = descendants(run.child.pid).map((pid) => ({
  pid,
  name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
  ...memoryKiB(pid),
}));
await stop(run);

const app = await startApp({ binary, env: extraEnv });
const roundTrips = await app.executeAsync(`
  const done = arguments[0];
  (async () => {
    // The page's clock is coarse (about 1 ms), so each sample is a batch of 100 sequential
    // calls divided by 100.
    const times = [];
    for (let batch = 0; batch < 20; batch++) {
      const start = performance.now();
      for (let i = 0; i < 100; i++) await window.keloHost.invokeCommand('kv_get', { key: 'token' });
      times.push((performance.now() - start) / 100);
    }
    done(times);
  })();`);
await app.close();

const total = processes.reduce((sum, p) => sum + p.pss, 0);
const privateTotal = processes.reduce((sum, p) => sum + p.private, 0);
console.log(`environment: ${JSON.stringify(extraEnv)}`);
console.log(`start-up to first command: median ${median(startups).toFixed(1)} ms ` +
  `(runs: ${startups.map((t) => t.toFixed(0)).join(' ')})`);
console.log(`PSS 5 s after load: ${(total / 1024).toFixed(1)} MiB = ` +
  processes.map((p) => `${p.name} ${(p.pss / 1024).toFixed(1)}`).join(' + ') +
  `; private ${(privateTotal / 1024).toFixed(1)} MiB`);
console.log(`kv_get round trip: median ${median(roundTrips).toFixed(3)} ms (batches of 100 calls)`);
