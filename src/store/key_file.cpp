#include "store/key_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "store/text_file.h"

namespace kelo {
namespace {

using Uuid = std::array<std::uint8_t, 16>;

Uuid random_v4_uuid() {
    Uuid bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // getrandom only fails when interrupted before the pool is ready; try again.
        if (count > 0) filled += static_cast<size_t>(count);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return bytes;
}

void append_hex(std::string& out, const Uuid& bytes) {
    constexpr const char* DIGITS = "0123456789abcdef";
    for (std::uint8_t byte : bytes) {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0x0f];
    }
}

Status write_all(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(os_error_text(errno));
        written += static_cast<size_t>(count);
    }
    return ok_status();
}

// Makes the new name itself durable; a failure leaves the key readable for this run, so it is
// not worth failing the open over.
void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The complete key is written and flushed under a private temporary name first and only then
// linked under the real name, so the real name never shows an empty or partial key. link()
// refuses to replace an existing file: when a second running copy won the race, its key is kept
// and this copy reads it.
Status create_key_file(const std::filesystem::path& key_file) {
    std::string temp =
        (key_file.parent_path() / ("." + key_file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());  // O_EXCL, mode 0600
    if (fd < 0) return fail(os_error_text(errno));
    Status written = write_all(fd, new_store_key());
    if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
    ::close(fd);
    if (written && ::link(temp.c_str(), key_file.c_str()) != 0 && errno != EEXIST) {
        written = fail(os_error_text(errno));
    }
    (void)::unlink(temp.c_str());  // the temporary name is never needed again, whatever happened
    if (written) sync_directory(key_file.parent_path());
    return written;
}

}  // namespace

std::string new_store_key() {
    std::string key;
    key.reserve(64);
    append_hex(key, random_v4_uuid());
    append_hex(key, random_v4_uuid());
    return key;
}

Result<std::string> read_or_create_key(const std::filesystem::path& key_file) {
    struct stat info {};
    if (::stat(key_file.c_str(), &info) != 0) {
        if (errno != ENOENT) return fail(os_error_text(errno));
        if (auto created = create_key_file(key_file); !created) return created.failure();
    }
    auto key = read_trimmed_text(key_file);
    if (!key) return key;
    if (key->empty()) return fail("the key file is empty");
    // SQL text ends at a NUL, so such a key would silently key the store with less, or nothing.
    if (key->find('\0') != std::string::npos) return fail("the key file contains a NUL character");
    return key;
}

}  // namespace kelo
