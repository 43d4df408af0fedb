// Keeps what each run of the program (and its driver) writes to standard output and error: in
// memory for the test to read, and in a file in the run's home. A passing file says nothing of
// it; when the test file fails, the end of each run's output is printed after the failures,
// because a program that died says why only there (an engine's panic, a failed assertion), and
// a run that ended before the failure showed would otherwise take that reason with it.
import { closeSync, openSync, writeSync } from 'node:fs';
import { join } from 'node:path';

// How much of a run's output a failure prints; the file keeps all of it.
export const TAIL_LINES = 200;

const runs = [];
let watchingExit = false;

export function lastLines(text, count) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines.slice(-count).join('\n');
}

// The test runner sets the exit code of a failed file before the process's exit handlers run;
// one registered while a test runs comes after the runner's own, so it sees that code.
// A run the test killed itself is only named: its end is the test's doing.
function tellOnFailedExit() {
  if (watchingExit) return;
  watchingExit = true;
  process.on('exit', (code) => {
    if (code === 0) return;
    for (const run of runs) {
      if (run.endedOnPurpose) {
        writeSync(2, `--- program run ${run.number}, ended by the test: ${run.file} ---\n`);
        continue;
      }
      const heading = `--- program run ${run.number}: ${run.file} (its last ${TAIL_LINES} lines) ---`;
      writeSync(2, `${heading}\n${lastLines(run.text, TAIL_LINES)}\n`);
    }
  });
}

// Records the output of `child` in `dir`; answers the run, whose `text` is the output so far.
// `endedOnPurpose` is for the caller to set when it kills the run's program itself.
export function keepOutput(child, dir) {
  const number = runs.length + 1;
  const file = join(dir, `program-run-${number}.log`);
  // Written as it comes, so that the file is whole even if the test process is killed.
  const fd = openSync(file, 'a');
  const run = { number, file, text: '', endedOnPurpose: false };
  runs.push(run);
  const take = (chunk) => {
    run.text += chunk;
    writeSync(fd, chunk);
  };
  child.stdout.on('data', take);
  child.stderr.on('data', take);
  child.once('close', () => closeSync(fd));
  tellOnFailedExit();
  return run;
}
