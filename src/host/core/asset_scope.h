#pragma once
// The local asset scheme may serve only files inside the per-user media cache folders
// ("media-{uid}") of the application directory. Everything else, the key file and the stores
// beside those folders included, is refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kelo {

// Percent-decodes `encoded` (the address after "asset://localhost/"). None for a malformed
// escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view encoded);

// The canonical path of the file `encoded` names, when it lies inside a media cache folder of
// `app_dir`; otherwise the reason it is refused. Symbolic links are resolved before the check,
// so a link inside a media folder that points elsewhere is refused too.
Result<std::filesystem::path> resolve_media_asset(std::string_view encoded,
                                                  const std::filesystem::path& app_dir);

}  // namespace kelo
