#pragma once
// The application directory and the "current-user" file that names whose store is active.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace kelo {

// $XDG_CONFIG_HOME (when it holds an absolute path) or ~/.config, joined with the application
// identifier; created with its missing parents.
Result<std::filesystem::path> app_data_dir();

// The trimmed content of "current-user"; none when the directory cannot be resolved, the file is
// missing or unreadable, or nothing is left after trimming. Never creates the directory.
std::optional<std::string> read_current_user();

// Makes uid the whole content of "current-user". Errors are ignored: the switch of stores stands
// for this process, and the next start opens the store the file still names.
void write_current_user(const std::string& uid);

}  // namespace kelo
