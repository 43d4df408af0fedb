#include "realtime/ws_client.h"

#include <openssl/ssl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <deque>
#include <optional>

namespace kelo::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

bool fits_request_line(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return false;
    }
    return true;
}

bool valid_port(std::string_view port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

ConnectFailure failure(const beast::error_code& error) {
    return {0, error.message()};
}

// One connection: its own event loop, the stream and what has been read but not yet handed
// over. Each task has its own, so nothing is shared between threads.
template <class Stream>
class BeastConnection : public Connection {
  public:
    template <class... StreamArgs>
    explicit BeastConnection(StreamArgs&... args) : stream_(io_, args...) {}

    Stream& stream() { return stream_; }
    asio::io_context& io() { return io_; }

    // Reads run asynchronously so that a control frame can be handed to the caller as an item
    // of its own while the message read that met it is still under way.
    void start_reading() {
        stream_.read_message_max(MAX_MESSAGE_BYTES);
        stream_.control_callback(
            [this](websocket::frame_type, beast::string_view) { push(ItemKind::Control, {}); });
    }

    Item next() override {
        while (items_.empty()) {
            if (ended_) return {ItemKind::End, {}};
            if (!reading_) read_one();
            if (io_.run_one() == 0) push(ItemKind::End, {});
        }
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

  private:
    void push(ItemKind kind, std::string data) {
        if (ended_) return;
        if (kind == ItemKind::End) ended_ = true;
        items_.push_back({kind, std::move(data)});
    }

    void read_one() {
        reading_ = true;
        stream_.async_read(buffer_, [this](const beast::error_code& error, std::size_t) {
            reading_ = false;
            if (error) {
                push(ItemKind::End, {});
                return;
            }
            push(stream_.got_text() ? ItemKind::Text : ItemKind::Binary,
                 beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
        });
    }

    asio::io_context io_;
    // Without it the context counts itself finished whenever a read completes with no other
    // operation pending, and every later run_one would answer at once.
    asio::executor_work_guard<asio::io_context::executor_type> busy_{io_.get_executor()};
    Stream stream_;
    beast::flat_buffer buffer_;
    std::deque<Item> items_;
    bool reading_ = false;
    bool ended_ = false;
};

// The TLS context lives as long as the stream that was made from it.
struct TlsContext {
    asio::ssl::context context{asio::ssl::context::tls_client};
};

class TlsConnection final : private TlsContext, public BeastConnection<TlsStream> {
  public:
    TlsConnection() : BeastConnection<TlsStream>(context) {}
    asio::ssl::context& tls_context() { return context; }
};

// The opening handshake with the RFC 6455 client fields only (no permessage-deflate offer, no
// user agent, no Origin). A refusal keeps the service's status for the caller.
template <class Stream>
std::optional<ConnectFailure> handshake(Stream& stream, const Endpoint& endpoint) {
    websocket::response_type response;
    beast::error_code error;
    stream.handshake(response, endpoint.host_field, endpoint.target, error);
    if (!error) return std::nullopt;
    if (error == websocket::error::upgrade_declined) {
        return ConnectFailure{static_cast<int>(response.result_int()), error.message()};
    }
    return failure(error);
}

std::optional<ConnectFailure> open_tcp(beast::tcp_stream& tcp_stream, asio::io_context& io,
                                       const Endpoint& endpoint) {
    tcp::resolver resolver(io);
    beast::error_code error;
    const auto addresses = resolver.resolve(endpoint.host, endpoint.port, error);
    if (error) return failure(error);
    tcp_stream.connect(addresses, error);
    if (error) return failure(error);
    return std::nullopt;
}

ConnectOutcome connect_plain(const Endpoint& endpoint) {
    auto connection = std::make_unique<BeastConnection<PlainStream>>();
    auto& stream = connection->stream();
    if (auto failed = open_tcp(beast::get_lowest_layer(stream), connection->io(), endpoint)) {
        return *failed;
    }
    if (auto failed = handshake(stream, endpoint)) return *failed;
    connection->start_reading();
    return std::unique_ptr<Connection>(std::move(connection));
}

bool is_ip_literal(const std::string& host) {
    beast::error_code error;
    (void)asio::ip::make_address(host, error);  // only whether it parses matters
    return !error;
}

ConnectOutcome connect_tls(const Endpoint& endpoint) {
    auto connection = std::make_unique<TlsConnection>();
    auto& context = connection->tls_context();
    beast::error_code error;
    context.set_default_verify_paths(error);
    if (error) return failure(error);
    auto& stream = connection->stream();
    auto& tls = stream.next_layer();
    // Set on the stream itself: its TLS session was made together with the context, before the
    // context could be configured, and does not follow later changes of the context's mode.
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    // Server name indication carries host names only, never address literals.
    if (!is_ip_literal(endpoint.host) &&
        !SSL_set_tlsext_host_name(tls.native_handle(), endpoint.host.c_str())) {
        return ConnectFailure{0, "TLS server name could not be set"};
    }
    if (auto failed = open_tcp(beast::get_lowest_layer(stream), connection->io(), endpoint)) {
        return *failed;
    }
    tls.handshake(asio::ssl::stream_base::client, error);
    if (error) return failure(error);
    if (auto failed = handshake(stream, endpoint)) return *failed;
    connection->start_reading();
    return std::unique_ptr<Connection>(std::move(connection));
}

}  // namespace

Result<Endpoint> parse_address(std::string_view address) {
    Endpoint endpoint;
    std::string_view rest;
    if (address.starts_with("ws://")) {
        rest = address.substr(5);
    } else if (address.starts_with("wss://")) {
        endpoint.tls = true;
        rest = address.substr(6);
    } else {
        return fail("not a ws:// or wss:// address");
    }
    if (!fits_request_line(rest))
        return fail("the address holds characters a request cannot carry");

    const auto path_start = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, path_start);
    const std::string_view target =
        path_start == std::string_view::npos ? "" : rest.substr(path_start);
    endpoint.target = std::string(target);
    if (endpoint.target.empty() || endpoint.target[0] == '?') endpoint.target.insert(0, "/");
    if (authority.find('@') != std::string_view::npos) return fail("the address names a user");

    std::string_view host = authority;
    std::optional<std::string_view> port;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("unclosed IPv6 literal in the address");
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("unexpected text after the IPv6 literal");
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("the address has no host");
    if (port && !valid_port(*port)) return fail("the address has a bad port");

    endpoint.host = std::string(host);
    endpoint.port = port ? std::string(*port) : endpoint.tls ? "443" : "80";
    endpoint.host_field = std::string(authority);
    return endpoint;
}

ConnectOutcome connect(std::string_view address) {
    auto endpoint = parse_address(address);
    if (!endpoint) return ConnectFailure{0, endpoint.error().text};
    return endpoint->tls ? connect_tls(*endpoint) : connect_plain(*endpoint);
}

}  // namespace kelo::ws
