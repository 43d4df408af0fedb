#pragma once
// The two URI schemes of the web view: the application's own, which serves the embedded page,
// and the local asset scheme, which serves cached media files and nothing else.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "config/app_context.h"

namespace kelo {

struct SchemeSources {
    const config::AppContext* context = nullptr;
    // The application directory whose media folders the asset scheme may serve; none when it
    // could not be resolved, and then every asset request is refused.
    std::optional<std::filesystem::path> app_dir;
};

// `sources` must outlive the web context.
void register_schemes(WebKitWebContext* web_context, const SchemeSources& sources);

}  // namespace kelo
