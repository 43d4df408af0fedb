#pragma once
// The kv table of the active store: sign-in state and small settings as text pairs. Callers
// hold the DbState lock; these functions never take it.

#include <optional>
#include <string>

#include "platform/result.h"
#include "store/db.h"

namespace kelo {

// None when the key is absent, its value is NULL or not text, or the statement fails: callers
// cannot tell an unreadable value from a missing one, and need not.
std::optional<std::string> kv_read(db::Connection& connection, const std::string& key);

// Inserts or replaces the value; the error is the engine's message.
Status kv_write(db::Connection& connection, const std::string& key, const std::string& value);

}  // namespace kelo
