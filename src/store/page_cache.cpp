#include "store/page_cache.h"

#include <malloc.h>

#include <string>
#include <system_error>

namespace kelo {

std::int64_t widen_page_cache(db::Connection& connection) {
    std::int64_t usual = -2000;  // the engine's own default, should the setting not read
    if (auto setting = connection.prepare("PRAGMA cache_size")) {
        if (auto row = setting->step(); row && *row) usual = setting->integer(0).value_or(usual);
    }
    // A setting that does not take leaves the usual cache: slower, never wrong.
    (void)connection.exec("PRAGMA cache_size = -" + std::to_string(WIDE_PAGE_CACHE_KIB));
    return usual;
}

void narrow_page_cache(db::Connection& connection, std::int64_t usual) {
    (void)connection.exec("PRAGMA cache_size = " + std::to_string(usual));  // as above
    sqlite3_db_release_memory(connection.raw());
    // The freed pages lie in the middle of the heap, where the allocator keeps them unless
    // asked to give them back.
    malloc_trim(0);
}

}  // namespace kelo

namespace kelo {

PageCacheHold::~PageCacheHold() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool PageCacheHold::renew(Clock::duration hold) {
    {
        std::lock_guard lock(mutex_);
        until_ = Clock::now() + hold;
        holding_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                holding_ = false;
                return false;
            }
        }
    }
    wake_.notify_one();
    return true;
}

bool PageCacheHold::holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

void PageCacheHold::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || holding_; });
        // A renewal moves the end of the hold on; the wait then starts over with the new end.
        wake_.wait_until(lock, until_, [this] { return stopping_ || Clock::now() >= until_; });
        if (stopping_) return;
        if (Clock::now() < until_) continue;
        holding_ = false;
        lock.unlock();
        narrow_();
        lock.lock();
    }
}

}  // namespace kelo
