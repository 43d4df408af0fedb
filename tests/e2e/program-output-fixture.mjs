// A test file for program-output.test.mjs: one run of a stand-in program that writes 250
// numbered lines to standard error and exits, then a test that passes or fails as asked.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import { keepOutput } from './program-output.mjs';

test('a run of the stand-in program', async () => {
  const child = spawn('sh', ['-c', 'i=1; while [ $i -le 250 ]; do echo "line $i" >&2; i=$((i+1)); done'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = keepOutput(child, process.env.OUTPUT_DIR);
  await new Promise((resolve) => child.once('close', resolve));
  if (process.env.KILLED_ON_PURPOSE) run.endedOnPurpose = true;
  assert.equal(process.env.OUTCOME, 'pass', 'the test fails as asked');
});
