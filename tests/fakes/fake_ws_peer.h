#pragma once
// A scripted WebSocket peer on 127.0.0.1 for tests: it records every upgrade request, refuses
// upgrades with the statuses it was given, and lets the test push frames to, or drop, each
// accepted connection. With a certificate it speaks TLS (wss://localhost:{port}).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelo::fakes {

struct WsUpgradeRequest {
    std::string target;                                        // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
};

struct TlsFiles {
    std::string certificate_pem;  // paths
    std::string private_key_pem;
};

class FakeWsPeer {
  public:
    explicit FakeWsPeer(std::optional<TlsFiles> tls = std::nullopt);
    ~FakeWsPeer();
    FakeWsPeer(const FakeWsPeer&) = delete;
    FakeWsPeer& operator=(const FakeWsPeer&) = delete;

    int port() const;
    // "ws://127.0.0.1:{port}", or "wss://localhost:{port}" with TLS.
    std::string origin() const;

    // The answers to the next upgrade requests, in order: a status refuses the upgrade with
    // that status. Once they are used up, every upgrade is accepted.
    void refuse_upgrades(std::vector<int> statuses);

    std::vector<WsUpgradeRequest> upgrade_requests() const;
    bool wait_for_upgrade_requests(size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Accepted connections are numbered from 0 in the order they were accepted.
    size_t accepted() const;
    bool wait_for_accepted(size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Frames to an accepted connection, written in the order they were asked for.
    void send_text(size_t connection, std::string text);
    void send_binary(size_t connection, std::string bytes);
    void send_ping(size_t connection);
    void send_close(size_t connection);  // a Close frame; the client answers and the stream ends
    void drop(size_t connection);        // the TCP connection ends without a Close frame

    // Whether the client ended (or dropped) the connection; waits up to the time-out.
    bool wait_for_client_gone(size_t connection,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the client sent at least `count` Pongs on that connection.
    bool wait_for_pongs(size_t connection, size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    class State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace kelo::fakes
