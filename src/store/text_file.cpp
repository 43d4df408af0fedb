/*
 * Reads a file whole through POSIX calls, checks the bytes as UTF-8 and only then trims them, so
 * an error never comes with partial text.
 */
#include "store/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/utf8.h"

namespace kelo {
namespace {

// Plain comparisons keep the set independent of the locale and accept the negative char values
// that UTF-8 bytes can have.
bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number);
}

Result<std::string> read_trimmed_text(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // The close below may overwrite errno, so the read error is kept first.
            const int error_number = errno;
            ::close(fd);
            return fail(os_error_text(error_number));
        }
        if (count == 0) break;
        content.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    // Checked on the whole content, since a multi-byte character can straddle two 4096-byte reads.
    if (!is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
    return trimmed(content);
}

}  // namespace kelo
