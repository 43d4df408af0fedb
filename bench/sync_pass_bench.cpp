// Sync pass figures against the dev service seeded with 200 conversations of 500 messages:
// the first pass into an empty store (and how much of it is store writes), a pass with nothing
// new, and the peak resident memory. Run through bench/run-sync-pass-bench, which starts the
// dev service; or by hand: sync_pass_bench http://127.0.0.1:PORT
//
// The store is a real encrypted file in WAL mode, opened the way the application opens it.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "service/api_records.h"
#include "service/rest.h"
#include "service/sync_pass.h"
#include "store/app.h"
#include "store/db_state.h"
#include "store/kv.h"
#include "store/open_store.h"
#include "store/sync_writes.h"

namespace kelo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TOKEN = "token-alice";

struct QuietEvents : EventSink {
    void emit(const std::string&, const Json&) override {}
};
struct CountingNotifier : Notifier {
    int shown = 0;
    void notify(const std::string&, const std::string&) override { ++shown; }
};
struct NoFocus : WindowFocus {
    std::optional<bool> main_window_focused() override { return std::nullopt; }
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

db::Connection open_store(const std::filesystem::path& dir) {
    auto connection = open_user_db(dir, "u-alice");
    if (!connection) {
        std::fprintf(stderr, "cannot open the store: %s\n", connection.error().text.c_str());
        std::exit(1);
    }
    (void)kv_write(*connection, "token", TOKEN);
    (void)kv_write(*connection, "user", R"({"id":"u-alice"})");
    return std::move(*connection);
}

// The same writes the pass makes, grouped the same way, from replies read beforehand: the
// part of the first pass that is the store's.
double store_writes_alone(const std::filesystem::path& dir, size_t& messages) {
    auto conversations = api_get("/api/conversations", TOKEN);
    if (!conversations) return -1;
    std::vector<std::pair<std::string, Json>> replies;
    for (const Json& element : api_list(*conversations, "conversations")) {
        const auto id = lenient_text(element, "id");
        if (!id) continue;
        auto reply = api_get("/api/conversations/" + segment(*id) + "/messages", TOKEN);
        if (reply) replies.emplace_back(*id, std::move(*reply));
    }
    db::Connection connection = open_store(dir);
    const auto start = Clock::now();
    {
        db::Transaction transaction(connection);
        for (const Json& element : api_list(*conversations, "conversations")) {
            (void)upsert_conversation(connection, read_api_conversation(element).values);
        }
        (void)transaction.commit();
    }
    for (const auto& [id, reply] : replies) {
        (void)max_local_message_id(connection, id);
        db::Transaction transaction(connection);
        for (const Json& element : api_list(reply, "messages")) {
            (void)upsert_message(connection, read_api_message(element, id));
            ++messages;
        }
        (void)transaction.commit();
    }
    return ms_since(start);
}

int run(const std::string& origin) {
    set_service_base(origin);
    const auto root =
        std::filesystem::temp_directory_path() / ("kelo-sync-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "first");
    std::filesystem::create_directories(root / "writes");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    DbState state(open_store(root / "first"), "u-alice");
    QuietEvents events;
    CountingNotifier notifier;
    NoFocus focus;
    App app{state, events, notifier, focus};

    const long rss_before = peak_rss_kib();
    auto start = Clock::now();
    Status first = run_sync(app);
    const double first_ms = ms_since(start);
    const long rss_after_first = peak_rss_kib();
    if (!first) {
        std::fprintf(stderr, "first pass failed: %s\n", first.error().text.c_str());
        return 1;
    }

    std::vector<double> idle;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        (void)run_sync(app);
        idle.push_back(ms_since(start));
    }
    std::sort(idle.begin(), idle.end());

    size_t messages = 0;
    const double writes_ms = store_writes_alone(root / "writes", messages);

    std::printf("first pass into an empty store: %.0f ms (%zu messages)\n", first_ms, messages);
    std::printf("  of which store writes (same writes replayed alone): %.0f ms\n", writes_ms);
    std::printf("pass with nothing new: median %.0f ms, best %.0f ms of %zu\n",
                idle[idle.size() / 2], idle.front(), idle.size());
    std::printf("peak resident memory: %.1f MiB after the first pass (%.1f MiB before it)\n",
                static_cast<double>(rss_after_first) / 1024.0,
                static_cast<double>(rss_before) / 1024.0);
    std::printf("notifications raised: %d\n", notifier.shown);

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
