#include "config/app_context.h"

namespace kelo::config {
namespace {

// A white speech bubble on the product's blue, drawn from arithmetic rather than shipped as an
// image file so the program stays one self-contained binary.
WindowIcon draw_icon() {
    constexpr std::uint8_t BLUE[] = {0x2b, 0x6c, 0xf0};
    constexpr std::uint8_t WHITE[] = {0xff, 0xff, 0xff};
    WindowIcon icon{};
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            const int dx = x - 16;
            const int dy = y - 14;
            const bool bubble = dx * dx + dy * dy <= 100;
            const bool tail = y >= 20 && y <= 26 && x >= 8 && x <= 12 && (x - 8) <= (26 - y);
            const std::uint8_t* colour = bubble || tail ? WHITE : BLUE;
            std::uint8_t* pixel = &icon[static_cast<std::size_t>((y * ICON_SIZE + x) * 4)];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = 0xff;
        }
    }
    return icon;
}

}  // namespace

AppContext build_app_context() {
    AppContext context;
    context.config = hosting_config();
    context.icon = draw_icon();
    return context;
}

}  // namespace kelo::config
