#include "platform/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace kelo {
namespace {

bool tasks_fall_to(std::size_t count) {
    for (int i = 0; i < 2000 && unfinished_tasks() != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return unfinished_tasks() == count;
}

// Notes how many tasks were unfinished when it was destroyed. Every copy notes it; the task's
// own copy goes last, as the task holds it until the test releases it.
struct CountAtDestruction {
    std::atomic<std::size_t>* seen;
    ~CountAtDestruction() { *seen = unfinished_tasks(); }
};

// Whoever waits for the tasks to end may take the process to be at rest once they have: by
// then nothing a task captured is left. The capture notes the count as it goes, so a task
// that stopped counting before its captures went would show here every time, not only when
// the waiting side happened to look in between.
TEST(TaskRuntime, ATaskCountsUntilWhatItCapturedIsGone) {
    const std::size_t before = unfinished_tasks();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<std::size_t> seen_at_destruction{0};

    spawn_task(
        [captured = CountAtDestruction{&seen_at_destruction}, released] { released.wait(); });
    EXPECT_EQ(unfinished_tasks(), before + 1);
    release.set_value();
    ASSERT_TRUE(tasks_fall_to(before));
    EXPECT_EQ(seen_at_destruction.load(), before + 1);
}

TEST(TaskRuntime, ATaskThatThrowsEndsToo) {
    const std::size_t before = unfinished_tasks();
    spawn_task([] { throw std::runtime_error("out of a task"); });
    EXPECT_TRUE(tasks_fall_to(before));
}

}  // namespace
}  // namespace kelo
