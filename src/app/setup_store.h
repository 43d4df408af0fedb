#pragma once
// The store half of the setup step: choose the active store, publish it as DbState.

#include <memory>

#include "app/boot_error.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace kelo {

// Opens the store of the user in "current-user", or of "0" on a clean start, or migrates the
// legacy single store. When none of these opens, the error goes to standard error and to the
// boot error cell, and an in-memory store takes the place of the file store. Fails only when
// even the in-memory store cannot be made.
Result<std::unique_ptr<DbState>> setup_store();

// The same, recording a fallback in `boot_error` instead of the process-wide cell.
Result<std::unique_ptr<DbState>> setup_store(BootErrorCell& boot_error);

}  // namespace kelo
