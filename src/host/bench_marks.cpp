/*
 * Writes named monotonic timestamps to standard error; the environment is read once, at the first
 * query, so setting the variable later changes nothing.
 */
#include "host/bench_marks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kelo {

bool bench_marks_wanted() {
    static const bool wanted = std::getenv("KELO_BENCH_MARKS") != nullptr;
    return wanted;
}

void bench_mark(const char* what) {
    if (!bench_marks_wanted()) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "bench: %s at %lld\n", what,
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

}  // namespace kelo
