#pragma once
// A client store, recording ports and a scripted WebSocket peer, with the realtime task's sleep
// and sync pass replaced by recorders so that no test waits real seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fakes/fake_ws_peer.h"
#include "realtime/ws_loop.h"
#include "store/app.h"
#include "store/db_state.h"
#include "store/kv.h"
#include "support/current_store.h"
#include "support/recording_ports.h"

namespace kelo::testing {

// What the tasks did that a test cannot see at the peer: their waits and their sync passes.
// The tasks hold it through their environment, so its use count tells when they have ended.
class TaskProbe {
  public:
    void slept(std::chrono::seconds wait) {
        std::function<void(size_t)> hook;
        size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(static_cast<int>(wait.count()));
            count = sleeps_.size();
            hook = on_sleep_;
        }
        changed_.notify_all();
        if (hook) hook(count);
    }
    void synced() {
        {
            std::lock_guard lock(mutex_);
            ++syncs_;
        }
        changed_.notify_all();
    }
    // Runs after each wait with the number of waits so far, on the task's thread.
    void on_sleep(std::function<void(size_t)> hook) {
        std::lock_guard lock(mutex_);
        on_sleep_ = std::move(hook);
    }
    std::vector<int> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    int syncs() const {
        std::lock_guard lock(mutex_);
        return syncs_;
    }
    bool wait_for_syncs(int count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return syncs_ >= count; });
    }
    bool wait_for_sleeps(size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return sleeps_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int> sleeps_;
    int syncs_ = 0;
    std::function<void(size_t)> on_sleep_;
};

class RealtimeTest : public ::testing::Test {
  protected:
    explicit RealtimeTest(std::optional<bool> focused = false,
                          std::optional<fakes::TlsFiles> tls = std::nullopt)
        : peer(std::move(tls)), focus(focused) {}

    // Retires every task, ends their connections and waits until each task has returned, so no
    // task outlives the store and the recorders it points at.
    ~RealtimeTest() override {
        stop_ws();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (probe.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
            // Again on every round: a task may have connected once more before it noticed.
            for (size_t i = 0; i < peer.accepted(); ++i) peer.drop(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(probe.use_count(), 1) << "a realtime task did not end";
    }

    void store_token(const std::string& token) {
        auto db = state.lock();
        ASSERT_TRUE(kv_write(*db, "token", token));
    }

    WsEnv env() {
        return WsEnv{
            peer.origin(),
            [probe = probe](std::chrono::seconds wait) { probe->slept(wait); },
            [probe = probe](App&) { probe->synced(); },
        };
    }

    // The task on a thread of the test's own, for tests that wait for it to end.
    std::thread run_loop() {
        const std::uint64_t generation = ws_generation.fetch_add(1) + 1;
        return std::thread([this, generation, env = env()] { ws_loop(app, generation, env); });
    }

    // The task's waits stop it after the given number of them.
    void stop_after_sleeps(size_t count) {
        probe->on_sleep([count](size_t done) {
            if (done == count) stop_ws();
        });
    }

    std::shared_ptr<TaskProbe> probe = std::make_shared<TaskProbe>();
    fakes::FakeWsPeer peer;
    DbState state{current_store(), "me"};
    RecordingEvents events;
    RecordingNotifier notifier;
    FixedFocus focus;
    App app{state, events, notifier, focus};
};

}  // namespace kelo::testing
