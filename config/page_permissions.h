#pragma once
// What the page may do beyond its own commands: which outside links the link opener hands to
// the system, and which device permissions the web view grants. Only the one window's page of
// the application's own scheme gets any of it.

#include <array>
#include <string_view>

namespace kelo::config {

struct PagePermissions {
    // The link opener's scope; an address opens only when its scheme is one of these.
    std::array<std::string_view, 4> opener_schemes = {"mailto:", "tel:", "http:", "https:"};
    // Microphone, camera and geolocation, for the composer's voice, camera and location.
    bool media_and_location = true;
    bool clipboard = true;
};

// True when the link opener may hand `uri` to the system's default handler.
bool opener_allows(const PagePermissions& permissions, std::string_view uri);

}  // namespace kelo::config
