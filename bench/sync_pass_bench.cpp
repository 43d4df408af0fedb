// Sync pass figures against the dev service: the first pass into an empty store with its peak
// resident memory, a pass with nothing new, and in the same run the floor under the first
// pass: the same requests sent bare (bodies collected, nothing read), the same bodies read by
// the fast JSON reader alone (the fields the pass uses), and the same rows inserted into an
// empty encrypted store by one plain statement, one transaction per conversation as the pass
// does. Run through bench/run-sync-pass-bench, which starts the dev service with its seeds; or
// by hand: sync_pass_bench http://127.0.0.1:PORT
//
// The stores are real encrypted files in WAL mode, opened the way the application opens them.
// The first pass runs first, so the peak resident memory after it is the pass's own. During it,
// a thread plays the window: every 5 ms a command that reads the store (the newest 100 messages
// of the first bulk conversation), and the longest wait of such a command for the
// store's lock is reported; the same for the passes with nothing new.

#include <simdjson.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "quiet_app.h"
#include "service/rest.h"
#include "service/sync_pass.h"
#include "store/app.h"
#include "store/db_state.h"
#include "store/message_lists.h"

namespace kelo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TOKEN = "token-alice";

struct CountingNotifier : Notifier {
    int shown = 0;
    void notify(const std::string&, const std::string&) override { ++shown; }
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

db::Connection open_store(const std::filesystem::path& dir) {
    auto connection = bench::signed_in_store(dir, "u-alice", TOKEN);
    if (!connection) std::exit(1);
    return std::move(*connection);
}

std::string bare_get(const std::string& path) {
    http::Request request = service_request("GET", path);
    request.headers.push_back(std::string("Authorization: Bearer ") + TOKEN);
    auto response = http::send(request);
    if (!response || !response->ok() || !response->body) {
        std::fprintf(stderr, "GET %s failed\n", path.c_str());
        std::exit(1);
    }
    return std::move(*response->body);
}

struct Conversation {
    std::string id;
    bool group = false;
};

// The conversations of the list reply, read by the fast reader alone.
std::vector<Conversation> listed(simdjson::ondemand::parser& parser, const std::string& body) {
    std::vector<Conversation> conversations;
    simdjson::padded_string text(body);
    auto document = parser.iterate(text);
    for (auto element : document["conversations"].get_array()) {
        Conversation conversation;
        for (auto field : element.get_object()) {
            const std::string_view key = field.unescaped_key().value();
            if (key == "id") {
                conversation.id = std::string(field.value().get_string().value());
            } else if (key == "type") {
                std::string_view type;
                conversation.group = !field.value().get_string().get(type) && type == "group";
            }
        }
        conversations.push_back(std::move(conversation));
    }
    return conversations;
}

// A member of another type is left at its default, like the pass's lenient reading.
template <class Result, class Value>
void read_into(Result&& result, Value& value) {
    if (std::forward<Result>(result).get(value)) value = Value();
}

struct Row {
    std::int64_t id = 0;
    std::string_view sender, type, content, created_at;
};

// The rows of one messages reply, read by the fast reader alone. Their texts point into the
// parser's own buffer, which its next document overwrites (or frees, when it must grow), so they
// are readable only until `parser` reads again.
std::vector<Row> rows_of(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
    std::vector<Row> rows;
    auto document = parser.iterate(text);
    for (auto element : document["messages"].get_array()) {
        Row row;
        for (auto field : element.get_object()) {
            const std::string_view key = field.unescaped_key().value();
            auto value = field.value();
            if (key == "id") {
                read_into(value.get_int64(), row.id);
            } else if (key == "sender_id") {
                read_into(value.get_string(), row.sender);
            } else if (key == "type") {
                read_into(value.get_string(), row.type);
            } else if (key == "content") {
                read_into(value.get_string(), row.content);
            } else if (key == "created_at") {
                read_into(value.get_string(), row.created_at);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Commands of the window while a pass runs: each waits for the lock, reads, and lets it go.
class CommandProbe {
  public:
    explicit CommandProbe(DbState& state) : thread_([this, &state] { run(state); }) {}
    ~CommandProbe() { stop(); }

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::size_t commands() const { return waits_.size(); }
    double longest_ms() const {
        return waits_.empty() ? 0 : *std::max_element(waits_.begin(), waits_.end());
    }
    double percentile_ms(double p) const {
        if (waits_.empty()) return 0;
        std::vector<double> sorted = waits_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }

  private:
    void run(DbState& state) {
        using namespace std::chrono_literals;
        while (!stopping_) {
            const auto asked = Clock::now();
            {
                auto db = state.lock();
                waits_.push_back(ms_since(asked));
                (void)local_messages(*db, "bulk-0", 100);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    std::atomic<bool> stopping_{false};
    std::vector<double> waits_;
    std::thread thread_;
};

struct Floor {
    double gets_ms = 0;
    double json_ms = 0;
    double inserts_ms = 0;
    std::size_t requests = 0;
    std::size_t messages = 0;
    std::size_t bytes = 0;
};

Floor measure_floor(const std::filesystem::path& dir) {
    Floor floor;
    simdjson::ondemand::parser parser;

    // The pass's requests, one after another, each with its own client.
    auto start = Clock::now();
    const std::string list = bare_get("/api/conversations");
    bare_get("/api/friends");
    bare_get("/api/friends/requests");
    floor.requests = 3;
    const std::vector<Conversation> conversations = listed(parser, list);
    std::vector<std::pair<std::string, std::string>> bodies;
    for (const Conversation& conversation : conversations) {
        const std::string base = "/api/conversations/" + segment(conversation.id);
        if (conversation.group) {
            bare_get(base + "/members");
            ++floor.requests;
        }
        bodies.emplace_back(conversation.id, bare_get(base + "/messages"));
        ++floor.requests;
    }
    floor.gets_ms = ms_since(start);

    std::vector<std::pair<std::string, simdjson::padded_string>> texts;
    for (auto& [id, body] : bodies) {
        floor.bytes += body.size();
        texts.emplace_back(id, simdjson::padded_string(body));
        body = std::string();
    }
    db::Connection connection = open_store(dir);
    auto insert = connection.prepare(
        "INSERT OR IGNORE INTO messages (id, conversation_id, sender_id, type, content, "
        "created_at, burn_after_reading) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)");
    if (!insert) std::exit(1);
    // Each reply's rows are inserted before the parser reads the next reply; the two are timed
    // apart.
    for (const auto& [id, text] : texts) {
        start = Clock::now();
        const std::vector<Row> rows = rows_of(parser, text);
        floor.json_ms += ms_since(start);
        start = Clock::now();
        db::Transaction transaction(connection);
        for (const Row& row : rows) {
            insert->bind(1, row.id)
                .bind(2, id)
                .bind(3, row.sender)
                .bind(4, row.type)
                .bind(5, row.content)
                .bind(6, row.created_at);
            (void)insert->run();
            insert->reset();
            ++floor.messages;
        }
        (void)transaction.commit();
        floor.inserts_ms += ms_since(start);
    }
    return floor;
}

int run(const std::string& origin) {
    set_service_base(origin);
    const auto root =
        std::filesystem::temp_directory_path() / ("kelo-sync-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "pass");
    std::filesystem::create_directories(root / "floor");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    DbState state(open_store(root / "pass"), "u-alice");
    bench::QuietEvents events;
    CountingNotifier notifier;
    bench::NoFocus focus;
    App app{state, events, notifier, focus};

    const double rss_before = peak_rss_mib();
    CommandProbe window(state);
    auto start = Clock::now();
    Status first = run_sync(app);
    const double first_ms = ms_since(start);
    window.stop();
    const double rss_after_first = peak_rss_mib();
    if (!first) {
        std::fprintf(stderr, "first pass failed: %s\n", first.error().text.c_str());
        return 1;
    }

    std::vector<double> idle;
    CommandProbe idle_window(state);
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        (void)run_sync(app);
        idle.push_back(ms_since(start));
    }
    idle_window.stop();
    std::sort(idle.begin(), idle.end());

    const Floor floor = measure_floor(root / "floor");
    const double floor_ms = floor.gets_ms + floor.json_ms + floor.inserts_ms;

    std::printf("first pass into an empty store: %.0f ms (%zu messages, %.1f MiB of replies)\n",
                first_ms, floor.messages, static_cast<double>(floor.bytes) / (1 << 20));
    std::printf(
        "  floor %.0f ms = %zu bare GETs %.0f + fast JSON reading %.0f + plain inserts %.0f"
        " (pass / floor %.2f)\n",
        floor_ms, floor.requests, floor.gets_ms, floor.json_ms, floor.inserts_ms,
        first_ms / floor_ms);
    std::printf("pass with nothing new: median %.0f ms, best %.0f ms of %zu\n",
                idle[idle.size() / 2], idle.front(), idle.size());
    std::printf("peak resident memory: %.1f MiB after the first pass (%.1f MiB before it)\n",
                rss_after_first, rss_before);
    std::printf("notifications raised: %d\n", notifier.shown);
    std::printf(
        "commands during the first pass: %zu, wait for the store's lock longest %.1f ms,"
        " 99th percentile %.1f ms, median %.2f ms\n",
        window.commands(), window.longest_ms(), window.percentile_ms(0.99),
        window.percentile_ms(0.5));
    std::printf("commands during the passes with nothing new: %zu, longest wait %.1f ms\n",
                idle_window.commands(), idle_window.longest_ms());

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}

}  // namespace
}  // namespace kelo

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s http://127.0.0.1:PORT\n", argv[0]);
        return 2;
    }
    return kelo::run(argv[1]);
}
