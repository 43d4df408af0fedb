#include "platform/task_runtime.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

namespace kelo {
namespace {

std::atomic<std::size_t> unfinished{0};

}  // namespace

void spawn_task(std::function<void()> task) {
    ++unfinished;  // before the thread exists, so no task is ever uncounted
    std::thread thread;
    try {
        thread = std::thread([task = std::move(task)]() mutable {
            try {
                task();
            } catch (const std::exception& e) {
                // A task must never take the process down; its command has no answer left to
                // give.
                std::fprintf(stderr, "[kelo] task failed: %s\n", e.what());
            }
            task = nullptr;  // what it captured (a reply, a store) goes before it counts as ended
            --unfinished;
        });
    } catch (...) {
        --unfinished;
        throw;
    }
    thread.detach();
}

std::size_t unfinished_tasks() {
    return unfinished.load();
}

}  // namespace kelo
