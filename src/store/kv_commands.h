#pragma once
// The page's generic commands over the kv table and sign-out, on the active store.

#include <optional>
#include <string>

#include "platform/result.h"
#include "store/db_state.h"

namespace kelo {

std::optional<std::string> kv_get(DbState& state, const std::string& key);

// The error, when there is one, is the engine's message, which the page receives unchanged.
Status kv_set(DbState& state, const std::string& key, const std::string& value);

// Empties "token" and "user" under one hold of the lock, so no other holder ever sees the token
// gone while "user" still names the user. The store stays active and every other key stays.
void logout(DbState& state);

}  // namespace kelo
