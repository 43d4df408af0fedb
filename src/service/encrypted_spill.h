#pragma once
// Bytes set aside on disk while they wait, readable by nobody else: an unnamed file in a
// folder of the application (it has no name to open, and is gone once closed, also after a
// crash), encrypted with a key that exists only in this object's memory.

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kelo {

class EncryptedSpill {
  public:
    static Result<EncryptedSpill> create(const std::filesystem::path& folder);

    EncryptedSpill(EncryptedSpill&& other) noexcept;
    EncryptedSpill& operator=(EncryptedSpill&& other) noexcept;
    ~EncryptedSpill();

    // One more piece, after those before.
    Status append(std::string_view piece);
    // Every piece in the order appended, each whole.
    Status read_all(const std::function<void(const std::string& piece)>& on_piece) const;

  private:
    EncryptedSpill(int file, std::string key, std::string iv);

    using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

    int file_ = -1;
    std::string key_;
    std::string iv_;
    CipherContext writing_;  // the key stream runs on from one piece to the next
    std::uint64_t size_ = 0;
};

}  // namespace kelo
