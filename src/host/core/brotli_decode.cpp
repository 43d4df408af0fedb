/*
 * Decodes a complete brotli stream in one call, into a buffer allocated at the expected size.
 */
#include "host/core/brotli_decode.h"

#include <brotli/decode.h>

namespace kelo {

Result<std::string> brotli_decode(std::span<const std::uint8_t> compressed,
                                  std::size_t decoded_size) {
    std::string out(decoded_size, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes produced, which exposes a short
    // stream.
    std::size_t written = decoded_size;
    const auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &written,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || written != decoded_size) {
        return fail("embedded file does not decode");
    }
    return out;
}

}  // namespace kelo
