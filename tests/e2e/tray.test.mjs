// The tray icon of the real program, seen through a stand-in tray host on the session bus.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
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

test('the tray shows its two items, and "quit" ends the program with status 0', async () => {
  const watcher = run('/usr/bin/python3', [join(import.meta.dirname, 'tray_watcher.py'), '显示 kelo', '退出']);
  try {
    await waitFor(() => watcher.output.out.includes('ready'), { what: 'the tray host' });
    const home = makeHome();
    const kelo = run(keloBinary, [], {
      XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
      XDG_DATA_HOME: home.XDG_DATA_HOME,
      XDG_CACHE_HOME: home.XDG_CACHE_HOME,
      XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR,
    });
    let timer;
    const result = await Promise.race([
      kelo.exited,
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('kelo did not quit')), 60000);
      }),
    ]).catch((error) => {
      kelo.child.kill();
      throw error;
    });
    clearTimeout(timer);
    assert.deepEqual(result, { code: 0, signal: null });
    const item = JSON.parse(watcher.output.out.split('\n').find((line) => line.startsWith('{')));
    assert.deepEqual(item, { id: 'main', labels: ['显示 kelo', '退出'] });
  } finally {
    watcher.child.kill();
  }
});
