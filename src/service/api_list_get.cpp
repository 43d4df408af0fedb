/*
 * Runs one authenticated GET and feeds the body, piece by piece, to a JSON list reader that hands
 * out the elements as they complete. A missing login, a transport failure, a refused status and a
 * malformed body each end in a failure of their own.
 */
#include "service/api_list_get.h"

#include "service/rest.h"

namespace kelo {

Status api_get_list(const std::string& path, const std::string& token, const std::string& member,
                    const JsonListReader::OnElement& on_element,
                    const JsonListReader::OnRestart& on_restart) {
    http::Request request = service_request("GET", path);
    if (auto header = auth_header(request, token); !header) return header.failure();
    JsonListReader reader(member, on_element, on_restart);
    long status = 0;
    bool undecodable = false;
    request.on_head = [&status](long head_status) { status = head_status; };
    request.on_body = [&](std::string_view piece) {
        // A refusal's body is never read.
        if (status < 200 || status > 299) return true;
        undecodable = !reader.feed(piece);
        return !undecodable;
    };
    const auto response = http::send(request);
    const auto decode_error = [] { return fail("error decoding response body: not valid JSON"); };
    // Tested ahead of the response: once the body callback has returned false, the rejected body
    // is reported as a decode error, whatever send answers.
    if (undecodable) return decode_error();
    if (!response) return response.failure();
    if (!response->ok()) return fail("GET " + path + " -> " + status_text(response->status));
    if (!reader.finish()) return decode_error();
    return ok_status();
}

}  // namespace kelo
