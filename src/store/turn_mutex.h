#pragma once
// A mutex that is had in the order it was asked for. A thread that lets it go and asks again
// at once (background work between two groups of statements) queues behind those already
// waiting, so a command of the window waits at most for the group in progress; a plain mutex
// lets the thread that just let go take it again before a sleeping waiter wakes up.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelo {

class TurnMutex {
  public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t turn = next_turn_++;
        turn_changed_.wait(guard, [&] { return serving_ == turn; });
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_changed_.notify_all();
    }

    // Whether someone besides the holder is waiting for it.
    bool others_waiting() const {
        std::lock_guard guard(mutex_);
        return next_turn_ - serving_ > 1;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable turn_changed_;
    std::uint64_t next_turn_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace kelo
