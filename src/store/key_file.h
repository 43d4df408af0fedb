#pragma once
// The key file that keys every store of the application directory.

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace kelo {

// The key text of `key_file`, creating the file with a new random key when it does not exist.
// Only "does not exist" counts as missing: any other failure to look at the file is an error, so
// an existing key is never replaced. An empty key is an error, so no store is ever unencrypted.
Result<std::string> read_or_create_key(const std::filesystem::path& key_file);

// 64 lowercase hex digits: the bytes of two random version-4 UUIDs.
std::string new_store_key();

}  // namespace kelo
