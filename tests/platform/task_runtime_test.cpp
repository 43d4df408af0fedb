#include "platform/task_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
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

// Whoever waits for the tasks to end may take the process to be at rest once they have: by
// then nothing a task captured is left.
TEST(TaskRuntime, ATaskCountsUntilWhatItCapturedIsGone) {
    const std::size_t before = unfinished_tasks();
    std::promise<void> release;
    auto released = release.get_future().share();
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = captured;

    spawn_task([captured = std::move(captured), released] { released.wait(); });
    EXPECT_EQ(unfinished_tasks(), before + 1);
    release.set_value();
    ASSERT_TRUE(tasks_fall_to(before));
    EXPECT_TRUE(watched.expired());
}

TEST(TaskRuntime, ATaskThatThrowsEndsToo) {
    const std::size_t before = unfinished_tasks();
    spawn_task([] { throw std::runtime_error("out of a task"); });
    EXPECT_TRUE(tasks_fall_to(before));
}

}  // namespace
}  // namespace kelo
