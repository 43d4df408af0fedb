#include "platform/task_runtime.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace kelo {

void spawn_task(std::function<void()> task) {
    std::thread([task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            // A task must never take the process down; its command has no answer left to give.
            std::fprintf(stderr, "[kelo] task failed: %s\n", e.what());
        }
    }).detach();
}

}  // namespace kelo
