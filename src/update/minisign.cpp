/*
 * Decides whether a message was signed by the holder of a given public key. Key and signature
 * files are both split into lines, their Base64 lines decoded, and their sizes checked before
 * bytes are read at fixed offsets. Verification then goes from cheap format and key id checks to
 * the signature over the message, and last to the one over the trusted comment; the first failure
 * ends it with its own error text.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace kelo::minisign {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr size_t SIGNATURE_BYTES = crypto_sign_BYTES;                  // 64
constexpr size_t KEY_LINE_BYTES = 2 + 8 + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr size_t SIGNATURE_LINE_BYTES = 2 + 8 + SIGNATURE_BYTES;       // 74

bool sodium_ready() {
    // The static runs the initialisation once, even with several threads calling; sodium_init
    // returns 1 when the library was already initialised, so that counts as ready too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // An upper bound, cut to the real length below: a 74-byte signature line is 100 characters,
    // which gives room for 100 / 4 * 3 + 3 = 78 bytes.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    size_t length = 0;
    // With no characters to ignore and no end pointer, decoding fails on white space or on
    // anything left after the Base64 text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Splits a file into its lines; a final line feed ends the last line, and a carriage return
// before a line feed is dropped so files written on other systems read the same.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into the caller's text. A blank line at the end still counts: "a\nb\n" has
    // two lines, "a\nb\n\n" has three and fails the exact line counts below.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool verify_ed25519(const std::uint8_t* signature, const std::uint8_t* message, size_t length,
                    const PublicKey& key) {
    return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

const auto* bytes_of(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
        return fail("Invalid update public key: not a minisign public-key file");
    }
    const auto raw = decode_base64(lines[1]);
    // The exact size of 42 keeps the fixed offsets below in range: algorithm in bytes 0 to 1, key
    // id in 2 to 9, key in 10 to 41, filling both arrays fully.
    if (!raw || raw->size() != KEY_LINE_BYTES) {
        return fail("Invalid update public key: bad key line");
    }
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return fail("Invalid update public key: not an Ed25519 key");
    }
    PublicKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
    std::copy(raw->begin() + 10, raw->end(), key.key.begin());
    return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file) {
    if (!sodium_ready()) return fail("Cannot initialise the signature library");
    // Two layers of Base64: this one yields the file's text, whose second line is decoded again by
    // the file parser.
    const auto file = decode_base64(base64_of_file);
    if (!file) return fail("Invalid update public key: not Base64");
    return parse_public_key_file(
        std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Status verify(const PublicKey& key, std::string_view message, std::string_view signature_file) {
    if (!sodium_ready()) return fail("Cannot initialise the signature library");
    const auto lines = split_lines(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
        !lines[2].starts_with(TRUSTED_PREFIX)) {
        return fail("Invalid package signature: not a minisign signature file");
    }
    const auto signature = decode_base64(lines[1]);
    const auto global_signature = decode_base64(lines[3]);
    // The verify call takes no signature length and reads 64 bytes, so both sizes must be settled
    // before it.
    if (!signature || signature->size() != SIGNATURE_LINE_BYTES || !global_signature ||
        global_signature->size() != SIGNATURE_BYTES) {
        return fail("Invalid package signature: bad signature line");
    }
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !legacy) return fail("Invalid package signature: unknown algorithm");
    // The id is not covered by either signature; comparing it only tells a wrong key apart from a
    // changed package.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
        return fail("Package signature was made by another key");
    }

    const std::uint8_t* sig = signature->data() + 10;
    bool valid = false;
    if (prehashed) {
        // The signature covers all 64 digest bytes, so a shorter digest would never verify.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes_of(message), message.size(), nullptr,
                           0);
        valid = verify_ed25519(sig, digest.data(), digest.size(), key);
    } else {
        valid = verify_ed25519(sig, bytes_of(message), message.size(), key);
    }
    if (!valid) return fail("Package signature does not verify");

    // The trusted comment is covered by its own signature over the signature and the comment,
    // so a comment edited after signing is caught even though the package still verifies.
    const std::string_view comment = lines[2].substr(TRUSTED_PREFIX.size());
    // The signed bytes are the 64 of the signature, without the algorithm and key id before them,
    // followed by the comment without its prefix.
    std::vector<std::uint8_t> signed_comment(sig, sig + SIGNATURE_BYTES);
    signed_comment.insert(signed_comment.end(), bytes_of(comment),
                          bytes_of(comment) + comment.size());
    if (!verify_ed25519(global_signature->data(), signed_comment.data(), signed_comment.size(),
                        key)) {
        return fail("Package signature's trusted comment does not verify");
    }
    return ok_status();
}

}  // namespace kelo::minisign
