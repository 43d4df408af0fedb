#include <mutex>

#include "realtime/ws_loop.h"

namespace kelo {
namespace {

std::mutex base_mutex;
std::string& base_override() {
    static std::string origin;
    return origin;
}

}  // namespace

std::string ws_base() {
    std::lock_guard lock(base_mutex);
    return base_override().empty() ? std::string(WS_BASE) : base_override();
}

void set_ws_base(std::string origin) {
    std::lock_guard lock(base_mutex);
    base_override() = std::move(origin);
}

}  // namespace kelo
