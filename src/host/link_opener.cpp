#include "host/link_opener.h"

#include <gio/gio.h>

namespace kelo {

void open_outside(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        g_printerr("[kelo] no handler for %s: %s\n", uri.c_str(), error->message);
        g_error_free(error);
    }
}

}  // namespace kelo
