#pragma once
// Start-up benchmarks time the program from its exec: with KELO_BENCH_MARKS set, the host writes
// "bench: <what> at <CLOCK_MONOTONIC nanoseconds>" to standard error at a few moments.

namespace kelo {

bool bench_marks_wanted();

// Writes the mark when marks are wanted; the caller decides how often.
void bench_mark(const char* what);

}  // namespace kelo
