#pragma once
// A client WebSocket over plain TCP (ws://) or TLS verified against the system's roots (wss://).
// It sends nothing but the opening handshake and the replies the protocol itself requires
// (Pong to Ping, Close to Close); the caller only reads.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/result.h"

namespace kelo::ws {

// A larger message ends the connection like a read error.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 16 * 1024 * 1024;

struct Endpoint {
    bool tls = false;
    std::string host;  // as resolved: without the brackets of an IPv6 literal
    std::string port;
    std::string host_field;  // the Host header: host, plus ":port" when the port was written
    std::string target;      // path and query, sent exactly as given
};

// Splits a ws:// or wss:// address. Characters that cannot stand in a request line (blanks,
// control characters, bytes outside ASCII) are refused, so nothing in the address can add
// header lines to the handshake.
Result<Endpoint> parse_address(std::string_view address);

enum class ItemKind {
    Text,
    Binary,
    Control,  // a Ping, Pong or Close the protocol layer has already answered
    End,      // the stream ended or failed; every later read answers End again
};

struct Item {
    ItemKind kind;
    std::string data;
};

class Connection {
  public:
    virtual ~Connection() = default;
    // Blocks until the connection yields its next item. Destroying the connection drops it
    // without a Close frame.
    virtual Item next() = 0;
};

struct ConnectFailure {
    int http_status = 0;  // the status of a refused upgrade; 0 when the service gave none
    std::string text;
};

using ConnectOutcome = std::variant<std::unique_ptr<Connection>, ConnectFailure>;

// Resolves, connects to each address in turn, runs TLS where asked and the opening handshake.
// No time limits: an attempt ends when the network says so.
ConnectOutcome connect(std::string_view address);

}  // namespace kelo::ws
