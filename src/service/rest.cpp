#include "service/rest.h"

#include <mutex>

#include "store/kv.h"

namespace kelo {
namespace {

std::mutex base_mutex;
std::string& base_override() {
    static std::string origin;
    return origin;
}

// A field value may hold visible characters, blanks, tabs and bytes above 0x7f; anything else
// (above all CR and LF) could end the header and start another.
bool is_valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

const char* reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return nullptr;
    }
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string service_base() {
    std::lock_guard lock(base_mutex);
    return base_override().empty() ? std::string(SERVICE_BASE) : base_override();
}

void set_service_base(std::string origin) {
    std::lock_guard lock(base_mutex);
    base_override() = std::move(origin);
}

Result<std::string> require_token(DbState& db) {
    std::optional<std::string> token;
    {
        auto guard = db.lock();
        token = kv_read(*guard, "token");
    }
    if (!token) return fail("未登录");
    return std::move(*token);
}

Status auth_header(http::Request& request, const std::string& token) {
    if (!is_valid_header_value(token)) return fail("invalid HTTP header value");
    request.headers.push_back("Authorization: Bearer " + token);
    return ok_status();
}

std::string status_text(long status) {
    const char* phrase = reason_phrase(status);
    return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

std::string segment(std::string_view id) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    for (unsigned char c : id) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0f];
        }
    }
    return out;
}

std::string segment(std::int64_t id) {
    return std::to_string(id);
}

http::Request service_request(std::string method, const std::string& path) {
    http::Request request;
    request.method = std::move(method);
    request.url = service_base() + path;
    // A black-holed service must not hang a pass forever: later passes wait for this one.
    request.connect_timeout = std::chrono::seconds(15);
    request.stall_timeout = std::chrono::seconds(60);
    return request;
}

Result<http::Response> rest_call(std::string method, const std::string& path,
                                 const std::string& token, const std::optional<Json>& body) {
    http::Request request = service_request(std::move(method), path);
    if (auto header = auth_header(request, token); !header) return header.failure();
    if (body) {
        request.headers.push_back("Content-Type: application/json");
        request.body = to_compact(*body);
    }
    return http::send(request);
}

Result<Json> api_get(const std::string& path, const std::string& token) {
    auto response = rest_call("GET", path, token);
    if (!response) return response.failure();
    if (!response->ok()) return fail("GET " + path + " -> " + status_text(response->status));
    Json value = Json::parse(response->body, nullptr, false);
    if (value.is_discarded()) return fail("error decoding response body: not valid JSON");
    return value;
}

std::string reply_error_text(const http::Response& response, const std::string& fallback) {
    const Json value = Json::parse(response.body, nullptr, false);
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_string()) return error->get<std::string>();
    }
    return fallback;
}

}  // namespace kelo
