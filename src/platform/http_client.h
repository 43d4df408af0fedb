#pragma once
// A blocking HTTP client over libcurl: one new easy handle per request, run on a task thread.
// Only http and https are ever spoken, and redirects are never followed.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kelo::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // complete header lines: "Name: value"
    std::optional<std::string> body;   // sent as given; set a Content-Type header with it
    std::string user_agent;            // empty: none is sent
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds total_timeout{0};  // 0: no limit; bounds a streamed body too
    std::chrono::seconds stall_timeout{60};      // abort when no byte arrives for this long; 0: off
    // When set, the body is handed over piece by piece as it arrives instead of collected;
    // returning false aborts the transfer.
    std::function<bool(std::string_view)> on_body;
    // When set, called once with the status of the final answer as soon as its head has been
    // read, before any of its body: a streaming caller learns whether the pieces that follow
    // are the stream or a failure body, and that the head arrived even if the body breaks off.
    std::function<void(long status)> on_head;
};

struct Response {
    long status = 0;
    std::string body;  // empty when on_body consumed it
    bool ok() const { return status >= 200 && status <= 299; }
};

// A transport failure (no connection, time-out, reset) is an Error whose text is libcurl's
// own description; any HTTP status, 4xx and 5xx included, is a Response.
Result<Response> send(const Request& request);

}  // namespace kelo::http
