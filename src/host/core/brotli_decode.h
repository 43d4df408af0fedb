#pragma once
// Decompresses one embedded page file for one answer; nothing is cached between requests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace kelo {

// `decoded_size` is the size the generator recorded; a stream that does not decode to exactly
// that many bytes is an error, never a truncated file served as if whole.
Result<std::string> brotli_decode(std::span<const std::uint8_t> compressed,
                                  std::size_t decoded_size);

}  // namespace kelo
