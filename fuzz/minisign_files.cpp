// Key and signature files come from outside: the build's key setting and the update endpoint.
// Whatever they hold, reading them must not misbehave, and a signature that verifies for a
// message must not verify for any other message. The input is a public-key file, a message and
// a signature file, separated by NUL bytes.

#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace minisign = kelo::minisign;
    const auto parts = kelo::fuzz::nul_parts(kelo::fuzz::as_text(data, size), 3);
    (void)minisign::parse_public_key_setting(parts[0]);  // only its reading is checked here
    const auto key = minisign::parse_public_key_file(parts[0]);
    if (!key) return 0;
    if (!minisign::verify(*key, parts[1], parts[2])) return 0;
    const std::string other = std::string(parts[1]) + "\n";
    if (minisign::verify(*key, other, parts[2])) std::abort();
    return 0;
}
