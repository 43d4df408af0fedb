#pragma once
// The compiled-in hosting configuration: identity, the one window and the content security
// policy the page runs under. Nothing here is read from disk or changeable by the user.

#include <span>
#include <string>
#include <string_view>

namespace kelo::config {

inline constexpr std::string_view PRODUCT_NAME = "Kelo";
inline constexpr std::string_view VERSION = "1.4.0";
inline constexpr std::string_view IDENTIFIER = "pub.kelo.client";

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "kelo";
    std::string_view page = "index.html";
    int width = 800;
    int height = 600;
    // The smallest size at which every screen still works: beside the tab bar and the
    // conversation list (344 px) the chat pane keeps room for the composer's text box next to
    // its buttons, and the Me page scrolls to its last button.
    int min_width = 760;
    int min_height = 480;
};

// The application's own scheme serves the page; the local asset scheme serves media files.
inline constexpr std::string_view APP_SCHEME = "kelo";
inline constexpr std::string_view APP_ORIGIN = "kelo://localhost";
inline constexpr std::string_view ASSET_SCHEME = "asset";
inline constexpr std::string_view ASSET_PREFIX = "asset://localhost/";

struct HostingConfig {
    std::string_view product_name = PRODUCT_NAME;
    std::string_view version = VERSION;
    std::string_view identifier = IDENTIFIER;
    WindowConfig window;
    // The policy as configured; HTML answers extend its script-src (see document_policy).
    std::string content_security_policy;
};

HostingConfig hosting_config();

// The configured policy text, directives and sources in their fixed order.
std::string content_security_policy();

// `policy` with `sources` appended to its script-src directive, as every HTML answer sends it.
std::string with_script_sources(const std::string& policy,
                                std::span<const std::string_view> sources);

}  // namespace kelo::config
