#include "config/page_permissions.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kelo::config {

bool opener_allows(const PagePermissions& permissions, std::string_view uri) {
    // Schemes compare without regard to case ("HTTPS:" is https), everything else is refused.
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    for (char c : uri.substr(0, colon + 1)) {
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool in_scope = std::ranges::any_of(permissions.opener_schemes,
                                              [&](std::string_view s) { return s == scheme; });
    if (!in_scope) return false;
    // "http:" and "https:" need an authority: "http:foo" names no site.
    if (scheme == "http:" || scheme == "https:") return uri.substr(colon + 1).starts_with("//");
    return true;
}

}  // namespace kelo::config
