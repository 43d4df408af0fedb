#include "update/program_restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelo {

Error restart_program(const std::filesystem::path& program) {
    std::string path = program.string();
    char* const argv[] = {path.data(), nullptr};
    // Output still buffered in this process would be lost with its image.
    std::fflush(nullptr);
    ::execv(path.c_str(), argv);
    return Error{"Cannot restart into the new program", {std::strerror(errno)}};
}

}  // namespace kelo
