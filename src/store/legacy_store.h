#pragma once
// The single store "kelo.db" that earlier versions kept, and its one-time move into a per-user
// store.

#include <filesystem>
#include <string>

#include "platform/result.h"
#include "store/db.h"

namespace kelo {

struct ChosenStore {
    db::Connection connection;
    std::string uid;
};

// True when "kelo.db" is in `dir` (its metadata can be read).
bool legacy_store_present(const std::filesystem::path& dir);

// Opens the store of the user the legacy store names ("0" when it names nobody usable), copies
// "token" and "user" into it, gives the legacy files and the old media folder their new names
// and records the user in "current-user". When the new store does not open, nothing is copied,
// renamed or recorded, so the next start tries again.
Result<ChosenStore> migrate_legacy_store(const std::filesystem::path& dir);

}  // namespace kelo
