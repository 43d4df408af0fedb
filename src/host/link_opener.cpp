#include "host/link_opener.h"

#include <gio/gio.h>

namespace kelo {

void open_outside(const std::string& uri) {
    GError* error = nullptr;
    // No handler for the scheme: the link simply does not open, as in a browser without one.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_error_free(error);
}

}  // namespace kelo
