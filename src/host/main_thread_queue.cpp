#include "host/main_thread_queue.h"

#include <glib.h>

#include <thread>

namespace kelo {
namespace {
std::thread::id main_thread_id;
}

void MainThreadQueue::mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool MainThreadQueue::on_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

void MainThreadQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
    // One idle source drains the whole queue in order; GLib alone does not promise FIFO
    // between separately attached sources.
    if (!scheduled_) {
        scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
    }
}

int MainThreadQueue::drain(void* self) {
    auto& queue = *static_cast<MainThreadQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex_);
        batch.swap(queue.pending_);
        queue.scheduled_ = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
}

}  // namespace kelo
