#pragma once
// Small text files of the application directory ("current-user", "kelo.key"): read whole, as
// UTF-8, with surrounding white space removed.

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace kelo {

// The file's text without leading and trailing white space (a final line break included).
// Errors carry the operating system's message; invalid UTF-8 is an error too.
Result<std::string> read_trimmed_text(const std::filesystem::path& path);

// The operating system's message for an errno value.
std::string os_error_text(int error_number);

}  // namespace kelo
