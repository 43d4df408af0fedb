// The tray icon of the real program, seen through a stand-in tray host on the session bus.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { keloBinary, makeHome, waitFor } from './harness.mjs';

function run(command, args, env) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { out: '', err: '' };
  child.stdout.on('data', (chunk) => (output.out += chunk));
  child.stderr.on('data', (chunk) => (output.err += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, output, exited };
}

// The shim (late_indicator_bus.c) that ctest names, else the one built beside the program.
const lateIndicatorBus =
  process.env.KELO_LATE_INDICATOR_BUS ?? join(dirname(keloBinary), '..', '..', 'tests', 'e2e', 'liblate_indicator_bus.so');

// The program makes its icon once the desktop has a tray area: a host that is there at start,
// and one that comes up only after the program (a panel that starts later at log-in). With a host
// there at start, the indicator library's own bus lookup can finish after its watch for the host
// has answered, which strands its icon; the program then makes the icon again. A preloaded shim
// forces that order.
const cases = [
  { hostStarts: 'before the program', libraryBusLate: false },
  { hostStarts: 'after the program', libraryBusLate: false },
  { hostStarts: 'before the program', libraryBusLate: true },
];
for (const { hostStarts, libraryBusLate } of cases) {
  const late = libraryBusLate ? ", the indicator library's bus coming late," : ',';
  test(`the tray shows its two items with a host that starts ${hostStarts}${late} and "quit" ends the program with status 0`, async () => {
    const startHost = async () => {
      const host = run('/usr/bin/python3', [join(import.meta.dirname, 'tray_watcher.py'), '显示 kelo', '退出']);
      await waitFor(() => host.output.out.includes('ready'), { what: 'the tray host' });
      return host;
    };
    let watcher = hostStarts === 'before the program' ? await startHost() : null;
    const home = makeHome();
    const kelo = run(keloBinary, [], {
      XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
      XDG_DATA_HOME: home.XDG_DATA_HOME,
      XDG_CACHE_HOME: home.XDG_CACHE_HOME,
      XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR,
      // The first command is dispatched only once the setup step, tray and all, is done.
      KELO_BENCH_MARKS: '1',
      ...(libraryBusLate ? { LD_PRELOAD: lateIndicatorBus } : {}),
    });
    try {
      if (!watcher) {
        await waitFor(() => kelo.output.err.includes('first command dispatched'), { what: 'the setup step' });
        watcher = await startHost();
      }
      let timer;
      const result = await Promise.race([
        kelo.exited,
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`kelo did not quit; it wrote:\n${kelo.output.err}`)), 60000);
        }),
      ]);
      clearTimeout(timer);
      assert.deepEqual(result, { code: 0, signal: null });
      const item = JSON.parse(watcher.output.out.split('\n').find((line) => line.startsWith('{')));
      assert.deepEqual(item, { id: 'main', labels: ['显示 kelo', '退出'] });
      // The shim did strand the first icon (without it the library may or may not have).
      if (libraryBusLate) assert.match(kelo.output.err, /making it again/);
    } finally {
      kelo.child.kill();
      watcher?.child.kill();
    }
  });
}
