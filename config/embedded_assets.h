#pragma once
// The page's files as compiled into the program: Brotli-compressed, keyed by their path with a
// leading "/", in a perfect-hash table written by embed_page.mjs at build time. A lookup costs
// one hash and one key comparison.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelo::config {

struct EmbeddedAsset {
    std::string_view key;  // empty for an unused slot
    std::span<const std::uint8_t> brotli;
    std::size_t decoded_size = 0;
};

// Script sources every HTML answer adds to script-src: the sha256 source of each script in the
// table, the document's module script first. The page's documents carry no inline script, so no
// document has sources of its own.
struct CspDigestTable {
    std::span<const std::string_view> global_sources;
};

struct EmbeddedAssetTable {
    std::span<const EmbeddedAsset> slots;
    std::uint32_t seed = 0;

    const EmbeddedAsset* find(std::string_view key) const;
};

// The hash the generator uses to place the keys: 32-bit FNV-1a started from the basis xor seed.
constexpr std::uint32_t asset_key_hash(std::string_view key, std::uint32_t seed) {
    std::uint32_t hash = 2166136261u ^ seed;
    for (char c : key) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The page built into this program (web/, built with the program's service origin).
extern const EmbeddedAssetTable PAGE_ASSETS;
extern const CspDigestTable PAGE_CSP_DIGESTS;

}  // namespace kelo::config
