#pragma once
// The application context: everything the host needs besides its code, built once at start on
// the start-up thread and read-only afterwards.

#include <array>
#include <cstdint>

#include "config/embedded_assets.h"
#include "config/hosting_config.h"
#include "config/page_permissions.h"

namespace kelo::config {

inline constexpr int ICON_SIZE = 32;

// 32 x 32 pixels in RGBA order, every pixel opaque: the window's icon and the tray's image.
using WindowIcon = std::array<std::uint8_t, ICON_SIZE * ICON_SIZE * 4>;

struct AppContext {
    HostingConfig config;
    WindowIcon icon{};
    PagePermissions permissions;
    const EmbeddedAssetTable* assets = nullptr;
    const CspDigestTable* csp_digests = nullptr;
};

// The configuration, icon and permissions, all from constants. The caller adds the page table.
AppContext build_app_context();

}  // namespace kelo::config
