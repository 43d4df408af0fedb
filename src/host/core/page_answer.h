#pragma once
// The answer of the application's own scheme for one request path: which embedded file, its
// decompressed bytes, its content type and, for documents, the content security policy.

#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_assets.h"
#include "platform/result.h"

namespace kelo {

struct PageAnswer {
    std::string key;  // the table key that answered
    std::string body;
    std::string_view content_type;
    std::optional<std::string> policy;  // the Content-Security-Policy header, HTML only
};

// Looks the path (without query and fragment) up as itself, with ".html", with "/index.html",
// and finally answers the document, so every unknown path shows the page.
Result<PageAnswer> answer_page_request(const config::EmbeddedAssetTable& assets,
                                       const config::CspDigestTable& digests,
                                       const std::string& base_policy, std::string_view path);

// The key that answers `path`, or none when even the document is missing.
const config::EmbeddedAsset* resolve_page_asset(const config::EmbeddedAssetTable& assets,
                                                std::string_view path);

}  // namespace kelo
