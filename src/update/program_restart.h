#pragma once
// Starts the installed program in place of the running process.

#include <filesystem>

#include "platform/result.h"

namespace kelo {

// Replaces the process image with `program` (no arguments: the program reads none). Returns
// only when that fails, with the reason.
Error restart_program(const std::filesystem::path& program);

}  // namespace kelo
