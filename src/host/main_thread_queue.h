#pragma once
// One FIFO from any thread onto the GTK main loop. Events and task answers travel the same
// queue, so an event emitted before a task answers reaches the page before the answer.

#include <deque>
#include <functional>
#include <mutex>

namespace kelo {

class MainThreadQueue {
  public:
    // Runs `work` on the main thread after everything posted before it.
    void post(std::function<void()> work);

    static bool on_main_thread();
    // Records the calling thread as the main thread; called once before the main loop starts.
    static void mark_main_thread();

  private:
    static int drain(void* self);

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
};

}  // namespace kelo
