/*
 * Builds the page's content security policy from compiled-in origins and adds script sources to
 * it. hosting_config stores the text that content_security_policy joins; with_script_sources edits
 * a copy and leaves the given policy as it was. It finds its place by searching the text, so it
 * depends on the ";" that separates directives.
 */
#include "config/hosting_config.h"

#include <initializer_list>

namespace kelo::config {
namespace {

// "http://127.0.0.1:8787" -> "127.0.0.1:8787", so the development endpoint can be named in both
// its HTTP and its WebSocket form.
std::string_view host_part(std::string_view origin) {
    const auto scheme_end = origin.find("://");
    // The 3 skips "://" itself; an origin without a scheme comes back whole.
    return scheme_end == std::string_view::npos ? origin : origin.substr(scheme_end + 3);
}

// For "style-src" with two sources this gives "style-src 'self' 'unsafe-inline'". It adds no
// semicolon, because the caller joins the directives.
std::string directive(std::string_view name, std::initializer_list<std::string_view> sources) {
    std::string text(name);
    for (std::string_view source : sources) {
        text += ' ';
        text += source;
    }
    return text;
}

}  // namespace

std::string content_security_policy() {
    const std::string dev_host(host_part(KELO_DEV_ORIGIN));
    const std::string dev_http = "http://" + dev_host;
    const std::string dev_ws = "ws://" + dev_host;
    const std::string directives[] = {
        directive("default-src", {"'self'"}),
        directive("script-src", {"'self'"}),
        directive("style-src", {"'self'", "'unsafe-inline'"}),
        directive("img-src", {"'self'", KELO_SERVICE_BASE, "asset:", "https://asset.localhost",
                              "http://asset.localhost"}),
        directive("media-src", {"'self'", KELO_SERVICE_BASE, "asset:", "http://asset.localhost"}),
        directive("connect-src", {KELO_SERVICE_BASE, KELO_WS_BASE, dev_http, dev_ws}),
        directive("font-src", {"'self'"}),
        // The page shows no frame and no plug-in content; a frame of its own origin would be
        // one more document the page's script can reach.
        directive("frame-src", {"'none'"}),
        directive("object-src", {"'none'"}),
    };
    std::string policy;
    for (const std::string& text : directives) {
        // The separator goes before every directive but the first, so the policy never ends in
        // one.
        if (!policy.empty()) policy += "; ";
        policy += text;
    }
    return policy;
}

std::string with_script_sources(const std::string& policy,
                                std::span<const std::string_view> sources) {
    constexpr std::string_view SCRIPT_SRC = "script-src";
    std::string out = policy;
    // This takes the first occurrence of the text, so script-src has to come before any name that
    // contains it, such as script-src-elem. A policy without it is returned unchanged.
    const auto start = out.find(SCRIPT_SRC);
    if (start == std::string::npos) return out;
    auto end = out.find(';', start);
    // A last directive has no semicolon after it, so its sources go at the very end.
    if (end == std::string::npos) end = out.size();
    std::string added;
    for (std::string_view source : sources) {
        added += ' ';
        added += source;
    }
    out.insert(end, added);
    return out;
}

HostingConfig hosting_config() {
    HostingConfig config;
    config.content_security_policy = content_security_policy();
    return config;
}

}  // namespace kelo::config
