// What a sync pass costs in memory for replies that carry much more than the pass keeps, beside
// the same pass over the same reply without the bulk: 100 MB in a member no reader uses (at the
// top of the reply, or in one message), 100 MB in elements that are no record, 100 messages of
// 1 MB each, and one message of 100 MB, which is also read back the way the page asks for it.
//
// Each case runs in a process of its own (this program started again with the case's name), so
// its peak resident memory is the pass's alone; the scripted service runs in this process and
// serves the replies from here. Usage: reply_memory_bench [case ...]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_http_peer.h"
#include "platform/json.h"
#include "quiet_app.h"
#include "service/rest.h"
#include "service/sync_pass.h"
#include "store/app.h"
#include "store/db_state.h"
#include "store/message_lists.h"
#include "store/records.h"

extern char** environ;

namespace kelo {
namespace {

constexpr const char* TOKEN = "token-bench";
constexpr std::size_t MIB = std::size_t{1} << 20;
constexpr std::size_t BULK = 100 * 1000 * 1000;  // 100 MB

std::string message(int id, std::string_view content, std::string_view extra = {}) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"sender_id":"u-bob","type":"text","created_at":"2024-05-01T10:00:00Z","content":")" +
           std::string(content) + "\"" + std::string(extra) + "}";
}

// The floor's reply: 100 short messages.
std::string short_messages() {
    std::string list;
    for (int id = 1; id <= 100; ++id) {
        list += (id == 1 ? "" : ",") + message(id, "message number " + std::to_string(id));
    }
    return list;
}

struct Case {
    const char* name;
    const char* what;
    std::function<std::string()> messages_reply;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"floor", "100 short messages",
         [] { return R"({"messages":[)" + short_messages() + "]}"; }},
        {"unused_member", "the same after a member of 100 MB that no reader uses",
         [] {
             return R"({"padding":")" + std::string(BULK, 'x') + R"(","messages":[)" +
                    short_messages() + "]}";
         }},
        {"unused_nested", "the same after 100 MB of nested lists and objects no reader uses",
         [] {
             std::string nested;
             nested.reserve(BULK + 64);
             while (nested.size() < BULK) nested += R"([{"a":[1,2,3],"b":"text"}],)";
             return R"({"padding":[)" + nested + R"(0],"messages":[)" + short_messages() + "]}";
         }},
        {"unused_message_member", "the same with 100 MB in a member of one message",
         [] {
             return R"({"messages":[)" + short_messages() + "," +
                    message(101, "bulky", R"(,"attachment":")" + std::string(BULK, 'x') + "\"") +
                    "]}";
         }},
        {"non_records", "the same after 100 elements of 1 MB that are no record",
         [] {
             std::string list;
             for (int i = 0; i < 100; ++i) list += "\"" + std::string(MIB, 'x') + "\",";
             return R"({"messages":[)" + list + short_messages() + "]}";
         }},
        {"megabyte_messages", "100 messages of 1 MB each",
         [] {
             std::string list;
             for (int id = 1; id <= 100; ++id) {
                 list += (id == 1 ? "" : ",") + message(id, std::string(MIB, 'x'));
             }
             return R"({"messages":[)" + list + "]}";
         }},
        {"one_huge_message", "one message of 100 MB",
         [] { return R"({"messages":[)" + message(1, std::string(BULK, 'x')) + "]}"; }},
    };
    return all;
}

// The peak resident memory of this program image: unlike the rusage figure, it starts afresh at
// exec, so the service's replies held by the process that started this one do not count.
double peak_rss_mib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib / 1024.0;
}

// From here on the peak counts afresh.
void reset_peak_rss() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// One case, in its own process: a pass into an empty store, then the page's read of the
// conversation. Prints the peak memory of each and what was stored and answered.
int run_pass(const std::string& origin, const std::filesystem::path& root) {
    set_service_base(origin);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    std::filesystem::create_directories(root / "store");
    auto connection = bench::signed_in_store(root / "store", "u-alice", TOKEN);
    if (!connection) return 1;
    DbState state(std::move(*connection), "u-alice");
    bench::QuietEvents events;
    bench::QuietNotifier notifier;
    bench::NoFocus focus;
    App app{state, events, notifier, focus};

    const double before = peak_rss_mib();
    if (auto pass = run_sync(app); !pass) {
        std::fprintf(stderr, "the pass failed: %s\n", pass.error().text.c_str());
        return 1;
    }
    const double after_pass = peak_rss_mib();
    reset_peak_rss();
    std::size_t stored = 0;
    std::size_t answer_bytes = 0;
    {
        auto messages = local_messages(*state.lock(), "c1", DEFAULT_MESSAGE_LIMIT);
        stored = messages.size();
        answer_bytes = json_list(std::move(messages), local_message_to_json).size();
    }
    std::printf("%.1f %.1f %.1f %zu %.1f\n", before, after_pass, peak_rss_mib(), stored,
                static_cast<double>(answer_bytes) / MIB);
    return 0;
}

struct Figures {
    double before = 0, pass = 0, read = 0, answer_mib = 0;
    std::size_t stored = 0;
};

bool measure(const Case& c, const std::filesystem::path& root, Figures& figures) {
    fakes::FakeHttpPeer service;
    service.answer("GET", "/api/conversations",
                   200, R"({"conversations":[{"id":"c1","type":"single","name":"Bob"}]})");
    service.answer("GET", "/api/friends", 200, R"({"friends":[]})");
    service.answer("GET", "/api/friends/requests", 200, R"({"requests":[]})");
    service.answer("GET", "/api/conversations/c1/messages", 200, c.messages_reply());

    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string origin = service.origin();
    const std::string folder = (root / c.name).string();
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--pass"),
                               const_cast<char*>(origin.c_str()),
                               const_cast<char*>(folder.c_str()), nullptr};
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return false;
    }
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, got);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %lf %lf %zu %lf", &figures.before, &figures.pass,
                       &figures.read, &figures.stored, &figures.answer_mib) == 5;
}

int run_all(const std::vector<std::string>& wanted) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("kelo-reply-memory-" + std::to_string(::getpid()));
    double floor = 0;
    std::printf("%-22s %9s %9s %11s %9s %7s %10s  %s\n", "case", "start MiB", "pass MiB",
                "pass-floor", "read MiB", "stored", "answer MiB", "reply");
    for (const Case& c : cases()) {
        const bool is_floor = std::string_view(c.name) == "floor";
        if (!is_floor && !wanted.empty() &&
            std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) {
            continue;
        }
        Figures figures;
        if (!measure(c, root, figures)) {
            std::printf("%-22s failed\n", c.name);
            continue;
        }
        if (is_floor) floor = figures.pass;
        std::printf("%-22s %9.1f %9.1f %+11.1f %9.1f %7zu %10.1f  %s\n", c.name, figures.before,
                    figures.pass, figures.pass - floor, figures.read, figures.stored,
                    figures.answer_mib, c.what);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}

}  // namespace
}  // namespace kelo

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--pass") return kelo::run_pass(argv[2], argv[3]);
    return kelo::run_all(std::vector<std::string>(argv + 1, argv + argc));
}
