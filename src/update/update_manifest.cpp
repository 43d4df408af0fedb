/*
 * Turns the endpoint's status and body into an error, an empty optional or a filled offer. The
 * checks go from status to JSON shape to version, so an offer that is not newer ends the reading
 * before its address and signature are looked at; a manifest lacking those two is then no error.
 */
#include "update/update_manifest.h"

#include "platform/json.h"

namespace kelo {
namespace {

Result<std::string> text_member(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        return fail("Update manifest lacks the text member `" + std::string(name) + "`");
    }
    return it->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateOffer>> read_manifest(long status, const std::string& body,
                                                 const DottedVersion& running) {
    if (status == 204) return std::optional<UpdateOffer>();
    if (status != 200) {
        return fail("Update check failed with status: " + std::to_string(status));
    }
    // Exceptions are off for this parse: malformed text gives a discarded value, which the object
    // check refuses together with arrays and scalars.
    const Json manifest = Json::parse(body, nullptr, false);
    if (!manifest.is_object()) return fail("Update manifest is not a JSON object");

    auto version = text_member(manifest, "version");
    if (!version) return version.failure();
    const auto offered = parse_dotted_version(*version);
    if (!offered) return fail("Update manifest has an invalid version: " + *version);
    // With 1.4.0 running, an offered 1.4.0 or 1.3.9 ends here.
    if (*offered <= running) return std::optional<UpdateOffer>();

    auto url = text_member(manifest, "url");
    if (!url) return url.failure();
    auto signature = text_member(manifest, "signature");
    if (!signature) return signature.failure();

    std::string notes;
    const auto it = manifest.find("notes");
    if (it != manifest.end() && !it->is_null()) {
        if (!it->is_string()) return fail("Update manifest member `notes` is not a text");
        notes = it->get<std::string>();
    }
    return std::optional<UpdateOffer>(
        UpdateOffer{std::move(*version), std::move(notes), std::move(*url), std::move(*signature)});
}

}  // namespace kelo
