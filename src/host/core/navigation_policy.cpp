/*
 * Sorts addresses into served, opened outside or refused by comparing the origin prefix and the
 * character after it.
 */
#include "host/core/navigation_policy.h"

#include "config/hosting_config.h"

namespace kelo {

bool is_app_page(std::string_view uri) {
    if (!uri.starts_with(config::APP_ORIGIN)) return false;
    const std::string_view rest = uri.substr(config::APP_ORIGIN.size());
    // "kelo://localhost.evil/" or "kelo://localhost:1/" is another origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Navigation decide_navigation(std::string_view uri, bool followed_by_user,
                             const config::PagePermissions& permissions) {
    // Tested first, so the application's own page is served whether or not the user started the
    // navigation.
    if (is_app_page(uri)) return Navigation::Serve;
    if (followed_by_user && config::opener_allows(permissions, uri)) return Navigation::OpenOutside;
    return Navigation::Refuse;
}

}  // namespace kelo
