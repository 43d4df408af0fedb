/*
 * Turns the encoded part of an asset address into a canonical path or a reason for refusal.
 * Decoding comes first, then the checks on the path as written, then link resolution. The folder
 * test comes last because it compares canonical paths, with the root resolved the same way as the
 * file.
 */
#include "host/core/asset_scope.h"

#include <system_error>

namespace kelo {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_media_folder(const std::filesystem::path& name) {
    const std::string text = name.string();
    return text.starts_with("media-") && text.size() > 6;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            out += encoded[i];
            continue;
        }
        // Two characters must follow the percent sign: for "%4", i + 2 equals the size 2 and is
        // refused, while "%41" gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hex_value(encoded[i + 1]);
        const int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        // A NUL would end the path early in system calls that take C strings.
        if (byte == '\0') return std::nullopt;
        out += byte;
        i += 2;
    }
    return out;
}

Result<std::filesystem::path> resolve_media_asset(std::string_view encoded,
                                                  const std::filesystem::path& app_dir) {
    const auto decoded = percent_decode(encoded);
    if (!decoded) return fail("malformed asset address");
    const std::filesystem::path requested(*decoded);
    if (!requested.is_absolute()) return fail("asset path is not absolute");
    for (const auto& part : requested) {
        if (part == "..") return fail("asset path climbs out with ..");
    }
    std::error_code error;
    const auto file = std::filesystem::canonical(requested, error);
    if (error) return fail("asset file not found");
    const auto root = std::filesystem::canonical(app_dir, error);
    if (error) return fail("no application directory");
    if (!std::filesystem::is_regular_file(file, error)) return fail("asset is not a file");

    // The file must be root/media-{uid}/... after every link has been followed.
    const auto relative = file.lexically_relative(root);
    auto part = relative.begin();
    if (relative.empty() || part == relative.end() || !is_media_folder(*part)) {
        return fail("asset outside the media folders");
    }
    // A single component is an entry directly under the root, such as a plain file named
    // "media-7", not something inside a media folder.
    if (std::next(part) == relative.end()) return fail("asset outside the media folders");
    return file;
}

}  // namespace kelo
