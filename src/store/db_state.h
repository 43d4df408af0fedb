#pragma once
// DbState: the one lock of the store, around the connection of the active user's store.

#include <mutex>
#include <string>

#include "store/db.h"

namespace kelo {

class DbState {
public:
    // active_uid names whose store the connection is; empty for the in-memory fallback.
    DbState(db::Connection connection, std::string active_uid)
        : connection_(std::move(connection)), active_uid_(std::move(active_uid)) {}

    // Exclusive access to the active connection until the guard goes out of scope.
    class Guard {
    public:
        db::Connection& operator*() { return state_.connection_; }
        db::Connection* operator->() { return &state_.connection_; }
        const std::string& active_uid() const { return state_.active_uid_; }

    private:
        friend class DbState;
        explicit Guard(DbState& state) : state_(state), lock_(state.mutex_) {}
        DbState& state_;
        std::unique_lock<std::mutex> lock_;
    };

    Guard lock() { return Guard(*this); }

    // Whose store is active, without waiting for the holder of the lock: a switch of users must
    // be able to decide, and open the new store, while a background task works on the old one.
    std::string active_uid() const {
        std::lock_guard lock(uid_mutex_);
        return active_uid_;
    }

    // Puts another store in place of the active one; the old connection is closed.
    void replace(db::Connection connection, std::string active_uid) {
        db::Connection old;
        {
            std::lock_guard lock(mutex_);
            std::lock_guard uid_lock(uid_mutex_);
            old = std::exchange(connection_, std::move(connection));
            active_uid_ = std::move(active_uid);
        }
        // The old store is closed after the lock is released: closing checkpoints the WAL.
        old.close();
    }

private:
    std::mutex mutex_;
    mutable std::mutex uid_mutex_;  // guards active_uid_ for readers without the lock
    db::Connection connection_;
    std::string active_uid_;
};

}  // namespace kelo
