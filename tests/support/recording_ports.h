#pragma once
// Recorders for the desktop ports, so tests can see what the core emitted and notified.
// All of them may be called from any thread; the waits let a test follow background tasks.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports.h"

namespace kelo::testing {

template <class Entry>
class Recorder {
  public:
    // Notifies under the lock: a waiter that has seen the entry may end the test and destroy
    // the recorder at once, which must not happen while this thread still notifies.
    void add(Entry entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    // Waits until at least `count` entries were recorded; false on time-out.
    bool wait_for(size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
};

struct EmittedEvent {
    std::string event;
    Json payload;
    std::string text;  // the payload as the page receives it
};

class RecordingEvents : public EventSink, public Recorder<EmittedEvent> {
  public:
    void emit_text(const std::string& event, std::string payload) override {
        add({event, Json::parse(payload), std::move(payload)});
    }
    size_t count(const std::string& event) const {
        size_t n = 0;
        for (const auto& entry : entries()) n += entry.event == event ? 1 : 0;
        return n;
    }
};

struct Notification {
    std::string title;
    std::string body;
    bool operator==(const Notification&) const = default;
};

class RecordingNotifier : public Notifier, public Recorder<Notification> {
  public:
    void notify(const std::string& title, const std::string& body) override { add({title, body}); }
};

class FixedFocus : public WindowFocus {
  public:
    explicit FixedFocus(std::optional<bool> focused = false) : focused_(focused) {}
    std::optional<bool> main_window_focused() override { return focused_; }

  private:
    std::optional<bool> focused_;
};

}  // namespace kelo::testing
