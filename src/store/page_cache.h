#pragma once
// The page cache of a store connection. Every page the engine reads into it is decrypted
// first, which is most of the cost of a statement that reads a whole table; the connection's
// usual cache holds a few hundred pages, so such a statement decrypts every page each time.
// Widened, the cache keeps a whole table of a heavy user's messages decrypted for the next
// statement; narrowed, it is back to its usual size and its memory is given back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "store/db.h"

namespace kelo {

// The widened size: the messages table of 200,000 messages fits with room to spare.
inline constexpr int WIDE_PAGE_CACHE_KIB = 64 * 1024;

// Returns the connection's cache size setting before (the value of "PRAGMA cache_size").
std::int64_t widen_page_cache(db::Connection& connection);
// Back to `usual` (as widen_page_cache returned it), with the memory of the pages it no longer
// holds returned to the system.
void narrow_page_cache(db::Connection& connection, std::int64_t usual);

// Keeps a widened page cache while uses follow one another and has it narrowed once they have
// stopped for a while, by a helper thread of its own that lives as long as the hold.
class PageCacheHold {
  public:
    using Clock = std::chrono::steady_clock;
    // Narrows the cache; takes the store lock itself and asks holding() under it, so a use
    // that came in meanwhile keeps the cache wide.
    using Narrow = std::function<void()>;

    explicit PageCacheHold(Narrow narrow) : narrow_(std::move(narrow)) {}
    PageCacheHold(const PageCacheHold&) = delete;
    PageCacheHold& operator=(const PageCacheHold&) = delete;
    ~PageCacheHold();

    // Starts or prolongs the hold. False when no helper thread could be had: the caller then
    // narrows the cache itself, at once.
    bool renew(Clock::duration hold);
    bool holding() const;

  private:
    void run();

    Narrow narrow_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point until_;
    bool holding_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kelo
