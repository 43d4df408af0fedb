#include "service/rest.h"

#include "service/limit_setting.h"
#include "service/origin_setting.h"
#include "store/kv.h"

namespace kelo {
namespace {

OriginSetting& service_origin() {
    static OriginSetting origin(SERVICE_BASE);
    return origin;
}

constinit LimitSetting stall_limit{SERVICE_STALL_LIMIT};
constinit LimitSetting call_limit{SERVICE_CALL_LIMIT};

// A field value may hold visible characters, blanks, tabs and bytes above 0x7f; anything else
// (above all CR and LF) could end the header and start another.
bool is_valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

struct Reason {
    long status;
    const char* phrase;
};

// The registered reason phrases, in ascending order of their codes.
constexpr Reason REASONS[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

const char* reason_phrase(long status) {
    for (const Reason& reason : REASONS) {
        if (reason.status == status) return reason.phrase;
    }
    return nullptr;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string service_base() {
    return service_origin().get();
}

void set_service_base(std::string origin) {
    service_origin().set(std::move(origin));
}

std::chrono::seconds service_stall_limit() {
    return stall_limit.get();
}

void set_service_stall_limit(std::chrono::seconds limit) {
    stall_limit.set(limit);
}

std::chrono::seconds service_call_limit() {
    return call_limit.get();
}

void set_service_call_limit(std::chrono::seconds limit) {
    call_limit.set(limit);
}

Result<std::string> require_token(DbState& db) {
    auto guard = db.lock();
    return require_token(*guard);
}

Result<std::string> require_token(db::Connection& connection) {
    auto token = kv_read(connection, "token");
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

void apply_service_limits(http::Request& request) {
    // A black-holed or dripping service must not hold a pass: later passes wait for this one.
    request.connect_timeout = std::chrono::seconds(15);
    request.stall_timeout = service_stall_limit();
    request.stall_speed = SERVICE_MIN_SPEED;
    request.total_timeout = service_call_limit();
}

http::Request service_request(std::string method, const std::string& path) {
    http::Request request;
    request.method = std::move(method);
    request.url = service_base() + path;
    apply_service_limits(request);
    return request;
}

Result<http::Response> rest_call(std::string method, const std::string& path,
                                 const std::string& token, ReadBody read,
                                 const std::optional<Json>& body,
                                 const std::function<void()>& on_accepted) {
    http::Request request = service_request(std::move(method), path);
    if (auto header = auth_header(request, token); !header) return header.failure();
    request.wants_body = [read](long status) {
        return read == (http::is_success(status) ? ReadBody::of_success : ReadBody::of_refusal);
    };
    if (on_accepted) {
        request.on_head = [&on_accepted](long status) {
            if (http::is_success(status)) on_accepted();
        };
    }
    if (body) {
        request.headers.push_back("Content-Type: application/json");
        request.body = to_compact(*body);
    }
    return http::send(request);
}

bool service_unavailable(const Result<http::Response>& reply) {
    return !reply || reply->status >= 500;
}

Status api_get(const std::string& path, const std::string& token, JsonListReader& reader) {
    http::Request request = service_request("GET", path);
    if (auto header = auth_header(request, token); !header) return header.failure();
    request.wants_body = [](long status) { return http::is_success(status); };
    bool undecodable = false;
    request.on_body = [&](std::string_view piece) {
        // Reading on is of no use once the text cannot be JSON any more.
        undecodable = !reader.feed(piece);
        return !undecodable;
    };
    const auto response = http::send(request);
    if (!response) return response.failure();
    if (!response->ok()) return fail("GET " + path + " -> " + status_text(response->status));
    const auto decode_error = [] { return fail("error decoding response body: not valid JSON"); };
    if (undecodable) return decode_error();
    if (!response->body) return response->body.failure();
    if (!reader.finish()) return decode_error();
    return ok_status();
}

std::string reply_error_text(const http::Response& response, const std::string& fallback) {
    if (!response.body) return fallback;
    const Json value = Json::parse(*response.body, nullptr, false);
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_string()) return error->get<std::string>();
    }
    return fallback;
}

}  // namespace kelo
