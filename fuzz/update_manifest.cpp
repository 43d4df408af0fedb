// The update endpoint's answer decides what is downloaded and installed. Whatever its body, an
// offer comes only from a 200 answer and names a version newer than the running one, so no
// answer can lead the program back to an older build. The first byte picks the status; the
// rest is the body.

#include "update/update_manifest.h"

#include <cstdlib>
#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr long STATUSES[] = {200, 204, 404, 500};
    const long status = STATUSES[data[0] % 4];
    const std::string body(kelo::fuzz::as_text(data + 1, size - 1));
    const kelo::DottedVersion running{{1, 4, 0}};

    const auto manifest = kelo::read_manifest(status, body, running);
    if (!manifest || !*manifest) return 0;
    const kelo::UpdateOffer& offer = **manifest;
    if (status != 200) std::abort();
    const auto offered = kelo::parse_dotted_version(offer.version);
    if (!offered || *offered <= running) std::abort();
    return 0;
}
