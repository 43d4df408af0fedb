#include "store/kv_commands.h"

#include "store/kv.h"

namespace kelo {

std::optional<std::string> kv_get(DbState& state, const std::string& key) {
    auto db = state.lock();
    return kv_read(*db, key);
}

Status kv_set(DbState& state, const std::string& key, const std::string& value) {
    auto db = state.lock();
    return kv_write(*db, key, value);
}

void logout(DbState& state) {
    auto db = state.lock();
    // Signing out always succeeds for the page: a store that cannot be written keeps its
    // values, and both writes are still tried.
    (void)kv_write(*db, "token", "");
    (void)kv_write(*db, "user", "");
}

}  // namespace kelo
