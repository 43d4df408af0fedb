#pragma once
// Where the main view may go: it stays on the application's own scheme; outside links the user
// follows go to the system's default handler when the link opener's scope allows them.

#include <string_view>

#include "config/page_permissions.h"

namespace kelo {

enum class Navigation { Serve, OpenOutside, Refuse };

// `followed_by_user` is true for a link click or a new-window request, false for a navigation
// a script or a redirect started.
Navigation decide_navigation(std::string_view uri, bool followed_by_user,
                             const config::PagePermissions& permissions);

// True for an address of the application's own scheme and host.
bool is_app_page(std::string_view uri);

}  // namespace kelo
