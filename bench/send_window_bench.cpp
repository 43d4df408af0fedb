// The one window in which a kill can still make a sent message arrive twice: the service has
// stored the message and answered, but the commit that removes the outbox row as soon as the
// answer's head is in has not happened yet. A kill inside it leaves the row, and the next start
// posts it again. Measured from the moment the scripted service has written its whole answer
// to the moment the send's post returns, which holds the window and, after it, the commit that
// stores the message (only the emit of "db-updated" to a sink that drops it follows), over many
// sends into a real encrypted store file in WAL mode, opened the way the application opens it:
// the window is at most this figure.
//
// Beside it, in the same run, its floor: the same answer taken by a bare request with no store
// work at all (the HTTP client's own share of the window), and one commit of a transaction that
// inserts and deletes one outbox row in the same store (the least a durable local write costs).
// Also what each send costs the window's thread, where it is queued (token read, outbox row
// written and committed), beside that same commit.
//
//   send_window_bench [sends]   (default 500)

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_http_peer.h"
#include "quiet_app.h"
#include "service/rest.h"
#include "service/send_message.h"
#include "store/app.h"
#include "store/bound_statement.h"
#include "store/db_state.h"

namespace kelo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* ROUTE = "/api/conversations/c1/messages";

struct Figures {
    double median_us;
    double p99_us;
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(samples.size() - 1, static_cast<size_t>(share * static_cast<double>(samples.size())))];
    };
    return {at(0.5), at(0.99)};
}

double us_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

void print(const char* what, const Figures& f) {
    std::printf("%-58s median %8.1f us   p99 %8.1f us\n", what, f.median_us, f.p99_us);
}

int run(int sends) {
    // A folder on the disk the stores of a user live on, not a memory file system.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelo-send-window-XXXXXX";
    std::string pattern = dir.string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;

    auto connection = bench::signed_in_store(dir, "u-bench", "tok");
    if (!connection) return 1;
    DbState state(std::move(*connection), "u-bench");
    bench::QuietEvents events;
    bench::QuietNotifier notifier;
    bench::NoFocus focus;
    const App app{state, events, notifier, focus};

    fakes::FakeHttpPeer service;
    set_service_base(service.origin());
    std::atomic<std::int64_t> next_id{1};
    std::atomic<Clock::rep> answered_at{0};
    service.on("POST", ROUTE, [&](const fakes::RecordedRequest&, fakes::Exchange& exchange) {
        const std::int64_t id = next_id++;
        exchange.respond(200, R"({"id":)" + std::to_string(id) +
                                  R"(,"sender_id":"u-bench","type":"text","content":"a line of )"
                                  R"(text as people write them","created_at":"2024-05-01T10:00:00Z"})");
        answered_at = Clock::now().time_since_epoch().count();
    });
    const auto since_answer = [&](Clock::time_point now) {
        return us_between(Clock::time_point(Clock::duration(answered_at.load())), now);
    };

    MessageToSend message;
    message.conv_id = "c1";
    message.content = "a line of text as people write them";

    std::vector<double> on_call;
    std::vector<double> window;
    std::vector<double> bare;
    std::vector<double> commit;
    for (int i = 0; i < sends; ++i) {
        const auto queuing = Clock::now();
        auto queued = queue_send(app, message);
        on_call.push_back(us_between(queuing, Clock::now()));
        if (!queued || !post_send(app, std::move(*queued))) return 1;
        window.push_back(since_answer(Clock::now()));

        auto reply = rest_call("POST", ROUTE, "tok", ReadBody::of_success, Json::object());
        if (!reply) return 1;
        bare.push_back(since_answer(Clock::now()));

        auto db = state.lock();
        const auto start = Clock::now();
        {
            db::Transaction transaction(*db);
            (void)run_bound(*db,
                            "INSERT INTO outbox (conv_id, content, kind, created_at) "
                            "VALUES ('c1', 'x', 'text', 't')");
            (void)run_bound(*db, "DELETE FROM outbox WHERE id = $1", db->last_insert_rowid());
            (void)transaction.commit();
        }
        commit.push_back(us_between(start, Clock::now()));
    }

    std::printf("%d sends into %s\n", sends, dir.c_str());
    print("window at most: answer written -> row gone, message stored", figures(window));
    print("floor: the same answer, bare request, no store", figures(bare));
    print("on the window's thread: the send queued and committed", figures(on_call));
    print("floor: one commit of an outbox row, same store", figures(commit));
    set_service_base("");
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace
}  // namespace kelo

int main(int argc, char** argv) {
    return kelo::run(argc > 1 ? std::atoi(argv[1]) : 500);
}
