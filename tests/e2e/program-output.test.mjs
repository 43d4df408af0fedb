// The harness keeps each program run's output: a failing test file prints the end of every run
// the test did not kill itself, a passing one prints none of it, and the run's file holds all.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const fixture = join(dirname(fileURLToPath(import.meta.url)), 'program-output-fixture.mjs');

// The fixture runs as a test file of its own: without the runner's mark of a child process,
// which would make it report to this runner instead of printing.
function runFixture(env) {
  const dir = mkdtempSync(join(tmpdir(), 'kelo-output-'));
  const { NODE_TEST_CONTEXT, ...outside } = process.env;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--test', fixture], { env: { ...outside, OUTPUT_DIR: dir, ...env } }, (error, stdout, stderr) =>
      resolve({ failed: Boolean(error), said: stdout + stderr, log: readFileSync(join(dir, 'program-run-1.log'), 'utf8') }),
    );
  });
}

const cases = [
  { name: 'a failing file prints the last 200 lines', env: { OUTCOME: 'fail' }, failed: true, shown: ['line 51', 'line 250'], hidden: ['line 50\n'] },
  { name: 'a passing file prints nothing of the run', env: { OUTCOME: 'pass' }, failed: false, shown: [], hidden: ['line 250', 'program run'] },
  { name: 'a run the test killed is only named', env: { OUTCOME: 'fail', KILLED_ON_PURPOSE: '1' }, failed: true, shown: ['program run 1, ended by the test'], hidden: ['line 250'] },
];

for (const { name, env, failed, shown, hidden } of cases) {
  test(name, async () => {
    const result = await runFixture(env);
    assert.equal(result.failed, failed);
    for (const text of shown) assert.ok(result.said.includes(text), `"${text}" is shown:\n${result.said}`);
    for (const text of hidden) assert.ok(!result.said.includes(text), `"${text}" is not shown:\n${result.said}`);
    assert.equal(result.log.split('\n').filter(Boolean).length, 250, 'the file holds every line');
  });
}
