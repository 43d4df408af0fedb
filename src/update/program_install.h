#pragma once
// Replaces the installed program with new bytes so that at every moment the path holds either
// the whole old program or the whole new one: the bytes go to a file beside it, reach the disk,
// and only then take the program's name.

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace kelo {

Status install_program(const std::filesystem::path& program, std::string_view bytes);

}  // namespace kelo
