#pragma once
// The sync pass's authenticated reads, each reply read as it arrives: the elements of its list
// are handed over one by one, so no reply is ever held whole.

#include <string>

#include "platform/json_list_reader.h"
#include "platform/result.h"

namespace kelo {

// GET service_base() + path with the token. Fails like every read of the pass: the HTTP
// client's text when no answer comes, "GET {path} -> {status text}" for a refused status, a
// decode error for a body that is not JSON (the elements handed over are then void). The list
// is the array under `member` of the reply's top-level object; none when it is missing or not
// an array.
Status api_get_list(const std::string& path, const std::string& token, const std::string& member,
                    const JsonListReader::OnElement& on_element,
                    const JsonListReader::OnRestart& on_restart);

}  // namespace kelo
