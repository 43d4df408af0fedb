#pragma once
// Opening a store: the key file, the open flags, the key, the journal mode, the schema.

#include <filesystem>
#include <string>

#include "platform/result.h"
#include "store/db.h"

namespace kelo {

// Opens (creating when missing) the database file keyed with the key file's text, creating the
// key file first when it does not exist. A wrong key fails with "file is not a database".
Result<db::Connection> open_encrypted_db(const std::filesystem::path& db_path,
                                         const std::filesystem::path& key_path);

// The store "kelo-{uid}.db" of `dir`, keyed with `dir`/"kelo.key", with its schema made current.
// A uid that is empty or could not stand inside one file name is refused before any file is
// touched.
Result<db::Connection> open_user_db(const std::filesystem::path& dir, const std::string& uid);

// A store in memory with the same open flags, busy time-out, schema and migrations as a file
// store, but no key: nothing of it ever reaches the disk.
Result<db::Connection> open_memory_db();

}  // namespace kelo
