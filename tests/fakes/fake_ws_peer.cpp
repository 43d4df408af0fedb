/*
 * Runs scripted WebSocket connections on Boost.Beast, plain or over TLS, with a single thread
 * driving the io_context. Each connection passes through an optional TLS handshake, the reading
 * and recording of its upgrade request, and then either a refusal or an accept followed by a read
 * loop that lasts until the connection ends. Calls that send or drop are posted to that thread,
 * where the session queues them and works them off one at a time. Requests, refusals, sessions,
 * gone flags and Pong counts are shared with the test's threads under the state's mutex, and one
 * condition variable announces their changes.
 */
#include "fakes/fake_ws_peer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kelo::fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Drop is not a frame but goes through the same queue, so it takes effect after the writes asked
// for before it.
enum class Out { Text, Binary, Ping, Close, Drop };

// What the peer's state needs of a connection, whatever its transport.
class Session {
  public:
    virtual ~Session() = default;
    virtual void queue(Out kind, std::string data) = 0;  // on the peer's thread
    bool gone = false;                                   // guarded by the peer's mutex
    // Changed and read under the same mutex as gone; it counts from the start of the connection
    // and is not reset.
    size_t pongs = 0;
};

}  // namespace

// Sessions point back at the state by plain pointer: the state owns the io_context, whose
// handlers own the sessions, so it always outlives them.
class FakeWsPeer::State {
  public:
    // Declared before io and so destroyed after it, which keeps the context alive for TLS sessions
    // still held by pending handlers.
    std::optional<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread runner;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> refusals;
    std::vector<WsUpgradeRequest> requests;
    std::vector<std::shared_ptr<Session>> sessions;

    // Called by a session when its upgrade request is complete: the refusal status, or 0.
    int record(WsUpgradeRequest request) {
        // Storing the request and taking its refusal happen under one lock. With refusals {503,
        // 401} the first request gets 503, the second 401 and the third 0, which lets the upgrade
        // through.
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
        changed.notify_all();
        if (refusals.empty()) return 0;
        const int status = refusals.front();
        refusals.pop_front();
        return status;
    }
    // The position in the vector is the connection number tests use. Sessions are not removed when
    // the client goes, so numbers stay valid.
    void accepted(std::shared_ptr<Session> session) {
        std::lock_guard lock(mutex);
        sessions.push_back(std::move(session));
        changed.notify_all();
    }
    void mark(Session& session, bool gone, bool pong) {
        std::lock_guard lock(mutex);
        // Once set, gone stays set, whatever later calls pass.
        session.gone = session.gone || gone;
        session.pongs += pong ? 1 : 0;
        changed.notify_all();
    }
    std::shared_ptr<Session> session(size_t index) const {
        std::lock_guard lock(mutex);
        if (index >= sessions.size()) throw std::out_of_range("no such fake WebSocket connection");
        return sessions[index];
    }
    // The predicate runs with the mutex held, so it must read the fields directly; calling a
    // method that locks, such as session(), would deadlock. The cast is needed because waiting
    // modifies the condition variable while this method is const.
    template <class Predicate>
    bool wait(std::chrono::milliseconds timeout, Predicate predicate) const {
        std::unique_lock lock(mutex);
        return const_cast<std::condition_variable&>(changed).wait_for(lock, timeout, predicate);
    }

    void accept_next();
};

namespace {

// One connection, over either stream type. Each pending asynchronous operation holds a shared
// pointer to the session, so it lives as long as work is outstanding even if it never reaches the
// sessions list.
template <class Stream>
class StreamSession final : public Session,
                            public std::enable_shared_from_this<StreamSession<Stream>> {
  public:
    template <class... Args>
    StreamSession(FakeWsPeer::State* peer, Args&&... args)
        : peer_(peer), ws_(std::forward<Args>(args)...) {}

    void start() {
        // The choice is made at compile time because a plain tcp_stream has no async_handshake to
        // call.
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read_upgrade();
        } else {
            ws_.next_layer().async_handshake(
                asio::ssl::stream_base::server,
                [self = this->shared_from_this()](beast::error_code e) {
                    // After a failed handshake no further operation starts, so the last reference
                    // goes and the session ends without a recorded request.
                    if (!e) self->read_upgrade();
                });
        }
    }

    void queue(Out kind, std::string data) override {
        out_.push_back({kind, std::move(data)});
        // If a write is running, its completion picks up the new entry; starting another here
        // would overlap two writes on one stream.
        if (!writing_) write_next();
    }

  private:
    void read_upgrade() {
        // Reads the upgrade as ordinary HTTP below the WebSocket layer, so it can be recorded and
        // refused before any handshake is answered.
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = this->shared_from_this()](beast::error_code e, size_t) {
                             if (!e) self->answer_upgrade();
                         });
    }

    void answer_upgrade() {
        WsUpgradeRequest recorded;
        recorded.target = std::string(request_.target());
        for (const auto& field : request_) {
            recorded.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        }
        // Waiting tests wake here, before the client has its answer; a recorded request does not
        // yet mean an accepted connection.
        const int refusal = peer_->record(std::move(recorded));
        if (refusal != 0) {
            // async_write only refers to the response, so the completion handler holds it by
            // shared pointer until the write is done.
            auto response = std::make_shared<http::response<http::string_body>>(
                static_cast<http::status>(refusal), 11);
            response->body() = R"({"error":"refused"})";
            response->keep_alive(false);
            // Derives Content-Length from the body, so it has to come after the body is set.
            response->prepare_payload();
            http::async_write(
                ws_.next_layer(), *response,
                [self = this->shared_from_this(), response](beast::error_code, size_t) {
                    beast::error_code ignored;  // the client sees the end either way
                    beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both,
                                                                         ignored);
                });
            return;
        }
        // Captures a bare this because the session owns the stream that stores the callback; a
        // shared pointer would form a cycle and keep the session alive for good. Pings and Close
        // frames arrive here too, but only Pongs are counted.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            peer_->mark(*this, false, kind == websocket::frame_type::pong);
        });
        // Allows messages up to 67,108,864 bytes; a larger one fails the read, which read_next()
        // then reports as the client being gone.
        ws_.read_message_max(64 * 1024 * 1024);
        // The request is handed over because its bytes have already been taken off the connection.
        ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code e) {
            if (e) return;
            self->peer_->accepted(self);
            self->read_next();
        });
    }

    // Reading keeps the protocol going (the client's Pongs and its Close) and tells when the
    // client went away.
    void read_next() {
        ws_.async_read(incoming_, [self = this->shared_from_this()](beast::error_code e, size_t) {
            // A Close handshake, a lost connection and a Drop by this peer all end the read with
            // an error, so each of them sets gone.
            if (e) {
                self->peer_->mark(*self, true, false);
                return;
            }
            // Message contents are discarded; without this the buffer would grow with every
            // message.
            self->incoming_.consume(self->incoming_.size());
            self->read_next();
        });
    }

    // Takes one entry from the queue and starts it; its completion calls this again until the
    // queue is empty and writing_ falls back to false.
    void write_next() {
        if (out_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto [kind, data] = std::move(out_.front());
        out_.pop_front();
        auto self = this->shared_from_this();
        // Errors are ignored, so entries after a failed write are still tried and the queue
        // drains. The default argument lets ping and close, which report no byte count, share this
        // handler.
        auto done = [self](beast::error_code, size_t = 0) { self->write_next(); };
        switch (kind) {
            case Out::Text:
            case Out::Binary: {
                // The asio buffer does not own its bytes, so the completion handler keeps the
                // string alive.
                auto text = std::make_shared<std::string>(std::move(data));
                // The setting sticks to the stream, so it is chosen anew for each message.
                ws_.text(kind == Out::Text);
                ws_.async_write(asio::buffer(*text),
                                [done, text](beast::error_code e, size_t n) { done(e, n); });
                break;
            }
            case Out::Ping:
                ws_.async_ping({}, [done](beast::error_code e) { done(e); });
                break;
            case Out::Close:
                ws_.async_close(websocket::close_code::normal,
                                [done](beast::error_code e) { done(e); });
                break;
            case Out::Drop: {
                beast::error_code ignored;  // a connection already gone is just as dropped
                beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(ws_).socket().close(ignored);
                // Nothing asynchronous was started, so no completion will clear the flag.
                writing_ = false;
                break;
            }
        }
    }

    FakeWsPeer::State* peer_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    beast::flat_buffer incoming_;
    http::request<http::string_body> request_;
    // This and writing_ need no lock: posted calls and completions all run on the io_context's one
    // thread.
    std::deque<std::pair<Out, std::string>> out_;
    bool writing_ = false;
};

}  // namespace

void FakeWsPeer::State::accept_next() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        // Ends the accept loop, as no new accept is started after an error.
        if (error) return;
        if (tls) {
            using TlsStream = beast::ssl_stream<beast::tcp_stream>;
            // The temporary pointer is gone after this statement; start() has by then stored
            // another in its first pending operation.
            std::make_shared<StreamSession<TlsStream>>(this, std::move(socket), *tls)->start();
        } else {
            std::make_shared<StreamSession<beast::tcp_stream>>(this, std::move(socket))->start();
        }
        accept_next();
    });
}

FakeWsPeer::FakeWsPeer(std::optional<TlsFiles> tls) : state_(std::make_unique<State>()) {
    if (tls) {
        state_->tls.emplace(asio::ssl::context::tls_server);
        state_->tls->use_certificate_chain_file(tls->certificate_pem);
        state_->tls->use_private_key_file(tls->private_key_pem, asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // Must come before the thread starts, since run() returns at once when no work is pending. The
    // outstanding accept then keeps it running.
    state_->accept_next();
    state_->runner = std::thread([state = state_.get()] { state->io.run(); });
}

FakeWsPeer::~FakeWsPeer() {
    // Makes run() return without finishing pending operations. After the join no handler can run,
    // so the state can be destroyed from this thread.
    state_->io.stop();
    state_->runner.join();
}

int FakeWsPeer::port() const {
    return state_->acceptor.local_endpoint().port();
}

std::string FakeWsPeer::origin() const {
    return (state_->tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port());
}

void FakeWsPeer::refuse_upgrades(std::vector<int> statuses) {
    std::lock_guard lock(state_->mutex);
    // Replaces whatever refusals were left over instead of adding to them.
    state_->refusals.assign(statuses.begin(), statuses.end());
}

std::vector<WsUpgradeRequest> FakeWsPeer::upgrade_requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

bool FakeWsPeer::wait_for_upgrade_requests(size_t count, std::chrono::milliseconds timeout) {
    return state_->wait(timeout, [&] { return state_->requests.size() >= count; });
}

size_t FakeWsPeer::accepted() const {
    std::lock_guard lock(state_->mutex);
    // Includes connections that have since ended.
    return state_->sessions.size();
}

bool FakeWsPeer::wait_for_accepted(size_t count, std::chrono::milliseconds timeout) {
    return state_->wait(timeout, [&] { return state_->sessions.size() >= count; });
}

namespace {
// Returns before anything is written. The callers look the session up on their own thread, so an
// unknown connection number throws out_of_range in the test and not in the io_context's thread.
void post(FakeWsPeer::State& state, std::shared_ptr<Session> session, Out kind, std::string data) {
    asio::post(state.io, [session = std::move(session), kind, data = std::move(data)]() mutable {
        session->queue(kind, std::move(data));
    });
}
}  // namespace

void FakeWsPeer::send_text(size_t connection, std::string text) {
    post(*state_, state_->session(connection), Out::Text, std::move(text));
}
void FakeWsPeer::send_binary(size_t connection, std::string bytes) {
    post(*state_, state_->session(connection), Out::Binary, std::move(bytes));
}
void FakeWsPeer::send_ping(size_t connection) {
    post(*state_, state_->session(connection), Out::Ping, {});
}
void FakeWsPeer::send_close(size_t connection) {
    post(*state_, state_->session(connection), Out::Close, {});
}
void FakeWsPeer::drop(size_t connection) {
    post(*state_, state_->session(connection), Out::Drop, {});
}

bool FakeWsPeer::wait_for_client_gone(size_t connection, std::chrono::milliseconds timeout) {
    // Fetched before waiting, because session() takes the mutex that the predicate runs under. It
    // throws if the connection was not accepted yet, so wait_for_accepted() belongs before it.
    auto session = state_->session(connection);
    return state_->wait(timeout, [&] { return session->gone; });
}

bool FakeWsPeer::wait_for_pongs(size_t connection, size_t count,
                                std::chrono::milliseconds timeout) {
    auto session = state_->session(connection);
    return state_->wait(timeout, [&] { return session->pongs >= count; });
}

}  // namespace kelo::fakes
