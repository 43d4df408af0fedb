#pragma once
// Switching the process to another user's store.

#include <string>

#include "platform/result.h"
#include "store/db_state.h"

namespace kelo {

// Makes the store of `uid` the active one and records it in "current-user". The new store is
// opened (key derivation included) before the lock is taken, so other holders keep working on
// the old store meanwhile; on any error the old store stays active and nothing is recorded.
Status use_user(DbState& state, const std::string& uid);

}  // namespace kelo
