#include "update/program_restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelo {
namespace {

// Every descriptor but the standard three is closed by the exec, so the new program starts as
// a fresh start would. Without this the web view's helper processes keep their sockets to the
// replaced program open and live on beside the new one.
void close_on_exec_beyond_stdio() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11 lack close_range: mark each open descriptor instead.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return;
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);  // best effort
    }
    ::closedir(fds);
}

}  // namespace

Error restart_program(const std::filesystem::path& program) {
    std::string path = program.string();
    char* const argv[] = {path.data(), nullptr};
    // Output still buffered in this process would be lost with its image.
    std::fflush(nullptr);
    close_on_exec_beyond_stdio();
    ::execv(path.c_str(), argv);
    return Error{"Cannot restart into the new program", {std::strerror(errno)}};
}

}  // namespace kelo
