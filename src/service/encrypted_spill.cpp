/*
 * Stores a sequence of byte pieces in a nameless file, encrypted with AES-256 in counter mode.
 * Appending puts a length before each piece and runs both through one cipher that carries on from
 * call to call. Reading starts a second cipher from the same key and IV and decrypts from offset
 * 0, so it must take the bytes in exactly the order they were written. The size counter grows only
 * after a complete write and marks where reading ends.
 */
#include "service/encrypted_spill.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelo {
namespace {

// AES-256 takes a 32-byte key, and counter mode a 16-byte starting block.
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t IV_BYTES = 16;

// Anything but 1 from RAND_bytes is a failure, and then no string is returned, so the zero-filled
// buffer can never serve as a key.
Result<std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return fail("no random bytes for a key");
    }
    return bytes;
}

// A file without a name where the file system offers one; else a named one, unlinked at once.
int unnamed_file(const std::filesystem::path& folder) {
    const int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0) return file;
    // mkostemp replaces the X characters in place, so afterwards the pattern holds the real name
    // that unlink needs. The descriptor stays usable after the name is gone.
    std::string pattern = (folder / "spill-XXXXXX").string();
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(pattern.c_str());
    return named;
}

// Reads errno, so call it straight after the failed system call, before another call can overwrite
// the value.
std::string system_error_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Sets the key stream to its beginning. The final -1 leaves the direction unspecified, which does
// not matter in counter mode, where both directions combine the data with the same key stream.
bool start_cipher(EVP_CIPHER_CTX* context, const std::string& key, const std::string& iv) {
    return EVP_CipherInit_ex(context, EVP_aes_256_ctr(), nullptr,
                             reinterpret_cast<const unsigned char*>(key.data()),
                             reinterpret_cast<const unsigned char*>(iv.data()), -1) == 1;
}

// Counter mode: the same call encrypts and decrypts, and the output is as long as the input.
bool run_cipher(EVP_CIPHER_CTX* context, std::string_view in, std::string& out) {
    out.resize(in.size());
    int written = 0;
    return EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                            reinterpret_cast<const unsigned char*>(in.data()),
                            static_cast<int>(in.size())) == 1 &&
           static_cast<std::size_t>(written) == in.size();
}

// One write may take fewer bytes than offered: if 6 of 10 are accepted, the next round offers the
// remaining 4 from position 6. An interrupted call is simply repeated.
bool write_all(int file, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// pread leaves the descriptor's own position alone, so reading does not move the place where the
// next append writes. Reaching the end of the file before count bytes have arrived is a failure.
bool read_at(int file, std::uint64_t offset, std::size_t count, std::string& bytes) {
    bytes.resize(count);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got =
            ::pread(file, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

Result<EncryptedSpill> EncryptedSpill::create(const std::filesystem::path& folder) {
    auto key = random_bytes(KEY_BYTES);
    if (!key) return key.failure();
    auto iv = random_bytes(IV_BYTES);
    if (!iv) return iv.failure();
    const int file = unnamed_file(folder);
    if (file < 0) return fail(system_error_text("cannot create a spill file"));
    EncryptedSpill spill(file, std::move(*key), std::move(*iv));
    // The spill already owns the descriptor here, so returning a failure closes the file through
    // the destructor. This is also where a context that could not be allocated is caught.
    if (!spill.writing_ || !start_cipher(spill.writing_.get(), spill.key_, spill.iv_)) {
        return fail("cannot start the spill file's cipher");
    }
    return spill;
}

EncryptedSpill::EncryptedSpill(int file, std::string key, std::string iv)
    : file_(file),
      key_(std::move(key)),
      iv_(std::move(iv)),
      writing_(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
EncryptedSpill::EncryptedSpill(EncryptedSpill&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      key_(std::move(other.key_)),
      iv_(std::move(other.iv_)),
      writing_(std::move(other.writing_)),
      size_(other.size_) {}

EncryptedSpill& EncryptedSpill::operator=(EncryptedSpill&& other) noexcept {
    // Without this test a self-assignment would close the very file it is meant to keep. Otherwise
    // the old descriptor has to be closed before it is overwritten, or it would leak.
    if (this != &other) {
        if (file_ >= 0) ::close(file_);
        file_ = std::exchange(other.file_, -1);
        key_ = std::move(other.key_);
        iv_ = std::move(other.iv_);
        writing_ = std::move(other.writing_);
        size_ = other.size_;
    }
    return *this;
}

EncryptedSpill::~EncryptedSpill() {
    if (file_ >= 0) ::close(file_);  // the file has no name: closing it is removing it
}

Status EncryptedSpill::append(std::string_view piece) {
    const auto length = static_cast<std::uint32_t>(piece.size());
    // The length goes in as four raw bytes in the machine's own order, which is enough as only
    // this process reads them. A piece of 5 bytes takes 9 in the file; an empty one takes 4 and is
    // still read back as a piece.
    std::string plain(reinterpret_cast<const char*>(&length), sizeof length);
    plain.append(piece);
    std::string sealed;
    if (!run_cipher(writing_.get(), plain, sealed)) return fail("cannot encrypt the spill file");
    if (!write_all(file_, sealed)) return fail(system_error_text("cannot write the spill file"));
    size_ += sealed.size();
    return ok_status();
}

Status EncryptedSpill::read_all(const std::function<void(const std::string&)>& on_piece) const {
    // A context of its own, so the writing cipher keeps its place in the key stream and more
    // pieces can be appended after a read.
    CipherContext reading(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!reading || !start_cipher(reading.get(), key_, iv_)) {
        return fail("cannot start the spill file's cipher");
    }
    std::string sealed;
    std::string plain;
    // With pieces of 5 and 0 bytes the size is 13, and the offset goes 0, 4, 9, 13, where the loop
    // ends.
    for (std::uint64_t offset = 0; offset < size_;) {
        std::uint32_t length = 0;
        if (!read_at(file_, offset, sizeof length, sealed) ||
            !run_cipher(reading.get(), sealed, plain)) {
            return fail("cannot read the spill file");
        }
        std::memcpy(&length, plain.data(), sizeof length);
        offset += sizeof length;
        if (!read_at(file_, offset, length, sealed) || !run_cipher(reading.get(), sealed, plain)) {
            return fail("cannot read the spill file");
        }
        offset += length;
        // The buffer is reused for the next piece, so a callback that wants to keep the bytes must
        // copy them. If a later read fails, the pieces before it have already been handed over.
        on_piece(plain);
    }
    return ok_status();
}

}  // namespace kelo
