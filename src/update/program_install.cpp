#include "update/program_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kelo {
namespace {

Failure install_error(const std::filesystem::path& dir, int error) {
    return fail(Error{"Cannot install the update in " + dir.string(), {std::strerror(error)}});
}

// Writes everything, retrying short writes and interruptions.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The new program keeps the old one's permission bits; a first install gets rwxr-xr-x.
mode_t program_mode(const std::filesystem::path& program) {
    struct stat info {};
    if (::stat(program.c_str(), &info) == 0) return info.st_mode & 07777;
    return 0755;
}

}  // namespace

Status install_program(const std::filesystem::path& program, std::string_view bytes) {
    const std::filesystem::path dir = program.parent_path();
    std::string temp = (dir / ("." + program.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return install_error(dir, errno);

    const bool written =
        write_all(fd, bytes) && ::fchmod(fd, program_mode(program)) == 0 && ::fsync(fd) == 0;
    int failure = written ? 0 : errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return install_error(dir, failure);
    }
    if (::rename(temp.c_str(), program.c_str()) != 0) {
        const int rename_errno = errno;
        ::unlink(temp.c_str());
        return install_error(dir, rename_errno);
    }
    // The rename itself reaches the disk only with the directory; without this a crash could
    // bring the old program back after the new one has already been started.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        (void)::fsync(dir_fd);  // the new program is in place; a failed flush changes nothing now
        ::close(dir_fd);
    }
    return ok_status();
}

}  // namespace kelo
