/*
 * Resolves a request path to an embedded file, decompresses it and attaches the headers' values. A
 * failed decode is returned as an error, not replaced by the document.
 */
#include "host/core/page_answer.h"

#include "config/hosting_config.h"
#include "host/core/brotli_decode.h"
#include "host/core/content_type.h"

namespace kelo {

const config::EmbeddedAsset* resolve_page_asset(const config::EmbeddedAssetTable& assets,
                                                std::string_view path) {
    const std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
    // For "/chat" this tries "/chat", "/chat.html" and "/chat/index.html", and the first hit wins.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if (const auto* hit = assets.find(candidate)) return hit;
    }
    return assets.find("/index.html");
}

Result<PageAnswer> answer_page_request(const config::EmbeddedAssetTable& assets,
                                       const config::CspDigestTable& digests,
                                       const std::string& base_policy, std::string_view path) {
    const config::EmbeddedAsset* asset = resolve_page_asset(assets, path);
    if (!asset) return fail("the page has no document");
    auto body = brotli_decode(asset->brotli, asset->decoded_size);
    if (!body) return body.failure();
    // The type follows the key that answered, not the requested path: an unknown "/chat" answered
    // by "/index.html" is text/html and so gets a policy.
    PageAnswer answer{std::string(asset->key), std::move(*body), content_type_for(asset->key), {}};
    if (answer.key.ends_with(".html")) {
        answer.policy = config::with_script_sources(base_policy, digests.global_sources);
    }
    return answer;
}

}  // namespace kelo
