#pragma once
// Checks of detached signatures in the minisign format with libsodium: Ed25519 over the
// message itself ("Ed", the legacy form) or over its BLAKE2b-512 digest ("ED"), plus the global
// signature that binds the trusted comment to the signature.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kelo::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A public-key file: an untrusted comment line, then the Base64 line of the key.
Result<PublicKey> parse_public_key_file(std::string_view file_text);

// The form the build carries: the Base64 text of a whole public-key file.
Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file);

// Verifies `message` against the text of a signature file (four lines: untrusted comment,
// signature, trusted comment, global signature).
Status verify(const PublicKey& key, std::string_view message, std::string_view signature_file);

}  // namespace kelo::minisign
