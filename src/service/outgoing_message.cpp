/*
 * Builds the body for a first send and for an outbox resend alike, writing null for absent values
 * other than the burn flag.
 */
#include "service/outgoing_message.h"

namespace kelo {

Json OutgoingMessage::to_json() const {
    Json body = Json::object();
    if (burn_after_reading) body["burn_after_reading"] = *burn_after_reading;
    body["content"] = content;
    body["media_url"] = media_url ? Json(*media_url) : Json(nullptr);
    body["reply_to_message_id"] = reply_to ? Json(*reply_to) : Json(nullptr);
    body["type"] = type ? Json(*type) : Json(nullptr);
    return body;
}

}  // namespace kelo
