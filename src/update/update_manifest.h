#pragma once
// The update endpoint's answer. The client asks
//   GET {endpoint}?version={running version}&platform={platform}
// and the endpoint answers 204 (nothing to offer) or 200 with a JSON object
//   {"version": "1.5.0", "notes": "..." (optional, may be null), "url": "https://.../kelo",
//    "signature": "<the whole minisign signature file of the package>"}
// The package is the new program itself. An offer whose version is not newer than the running
// one counts as no update.

#include <optional>
#include <string>

#include "platform/result.h"
#include "update/dotted_version.h"

namespace kelo {

struct UpdateOffer {
    std::string version;
    std::string notes;  // "" when the endpoint gives none
    std::string url;
    std::string signature;
};

// None: no update is offered. An Error carries the text the user sees.
Result<std::optional<UpdateOffer>> read_manifest(long status, const std::string& body,
                                                 const DottedVersion& running);

}  // namespace kelo
