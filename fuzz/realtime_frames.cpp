// A realtime frame is acted on only when it is a JSON object whose "type" is the one asked for,
// and the realtime address either splits into parts that cannot add lines to the handshake or
// is refused. The input is a frame and, after a NUL byte, an address.

#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "realtime/frame_kind.h"
#include "realtime/ws_client.h"

namespace {

void check_frame(std::string_view text, std::string_view type) {
    const auto data = kelo::frame_data(text, type);
    if (!data) return;
    const kelo::Json frame = kelo::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!frame.is_object()) std::abort();
    const auto kind = frame.find("type");
    if (kind == frame.end() || !kind->is_string()) std::abort();
    if (kind->get_ref<const std::string&>() != type) std::abort();
    const auto member = frame.find("data");
    if (data->value != (member == frame.end() ? kelo::Json(nullptr) : *member)) std::abort();
    // The page receives the text as the frame wrote it: it must read as the same value.
    if (kelo::Json::parse(data->text, nullptr, /*allow_exceptions=*/false) != data->value) {
        std::abort();
    }
}

// What goes into the request line and the Host header: nothing below a blank, nothing above
// ASCII.
bool fits_a_request(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return true;
}

void check_address(std::string_view address) {
    const auto endpoint = kelo::ws::parse_address(address);
    if (!endpoint) return;
    if (!endpoint->target.starts_with('/')) std::abort();
    if (!fits_a_request(endpoint->host_field) || !fits_a_request(endpoint->target)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = kelo::fuzz::nul_parts(kelo::fuzz::as_text(data, size), 2);
    for (const char* type : {"typing", "admin_notice"}) check_frame(parts[0], type);
    check_address(parts[1]);
    return 0;
}
