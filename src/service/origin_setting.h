#pragma once
// An origin compiled into the program that a test or a local run may point elsewhere while the
// program runs (a fake peer on a free loopback port). Read and set from any thread.

#include <mutex>
#include <string>
#include <string_view>

namespace kelo {

class OriginSetting {
  public:
    explicit OriginSetting(std::string_view built_in) : built_in_(built_in) {}

    // The origin set last, or the built-in one when none is set (or after setting "").
    std::string get() const {
        std::lock_guard lock(mutex_);
        return override_.empty() ? std::string(built_in_) : override_;
    }

    void set(std::string origin) {
        std::lock_guard lock(mutex_);
        override_ = std::move(origin);
    }

  private:
    std::string_view built_in_;
    mutable std::mutex mutex_;
    std::string override_;
};

}  // namespace kelo
