// The page can send any command name with any arguments. Whatever it sends, a known command is
// answered exactly once, with a value or a rejection, and nothing escapes the dispatcher. The
// first byte picks the command; the rest is the JSON text of its arguments (anything that is no
// JSON stands for a raw-bytes payload).
//
// The store is a real one in a temporary configuration folder. The service and the realtime
// origin point at a port where nothing listens, and commands that fetch from addresses of their
// own (media, AI providers) are left out, so a run never reaches beyond the loopback address.
//
// Tasks go on after they answer (a send writes its outcome, a pass hands the queue on), and the
// leak check after an input does not see into threads that are starting or ending: what such a
// thread holds would be reported as leaked. So an input ends only once the tasks it started
// have, and start_ws is left out, as its realtime loop outlives every input (the frames it reads
// are fuzzed on their own).

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_groups.h"
#include "fuzz_input.h"
#include "platform/task_runtime.h"
#include "realtime/ws_loop.h"
#include "service/rest.h"
#include "store/app_dirs.h"
#include "store/open_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Their bodies fetch from an address the arguments or the stored settings name, or leave a task
// running for good.
const std::set<std::string_view> LEFT_OUT = {"download_media", "ai_models", "ai_chat", "ai_test",
                                             "start_ws"};

struct Ports : kelo::EventSink, kelo::Notifier, kelo::WindowFocus {
    void emit_text(const std::string&, std::string) override {}
    void notify(const std::string&, const std::string&) override {}
    std::optional<bool> main_window_focused() override { return false; }
};

struct Fixture {
    std::vector<std::string> names;
    Ports ports;
    std::unique_ptr<kelo::DbState> state;
    std::unique_ptr<kelo::App> app;

    explicit Fixture(const fs::path& config_home) {
        ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        kelo::set_service_base("http://127.0.0.1:1");  // nothing listens on port 1
        kelo::set_ws_base("ws://127.0.0.1:1");
        const auto dir = kelo::app_data_dir();
        if (!dir) std::abort();
        kelo::write_current_user("0");
        auto store = kelo::open_user_db(*dir, "0");
        if (!store) std::abort();
        state = std::make_unique<kelo::DbState>(std::move(*store), "0");
        app = std::make_unique<kelo::App>(kelo::App{*state, ports, ports, ports});
        for (auto group : {kelo::shell_commands, kelo::store_commands, kelo::media_commands,
                           kelo::service_commands, kelo::realtime_commands, kelo::ai_commands,
                           kelo::update_commands}) {
            for (const kelo::Command& command : group()) {
                if (!LEFT_OUT.contains(command.name)) names.emplace_back(command.name);
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelo::testing::TempDir config_home;
    // Never destroyed, like the program's own host: detached tasks (the realtime loop above all)
    // use the application handle until the process ends.
    static Fixture& fixture = *new Fixture(config_home.path());
    if (size == 0) return 0;
    const std::string& name = fixture.names[data[0] % fixture.names.size()];
    std::optional<kelo::Json> args = kelo::Json::parse(kelo::fuzz::as_text(data + 1, size - 1),
                                                       nullptr, /*allow_exceptions=*/false);
    if (args->is_discarded()) args.reset();

    struct Answer {
        std::promise<void> given;
        std::atomic<int> count{0};
    };
    auto answer = std::make_shared<Answer>();
    const bool handled =
        kelo::dispatch_command(*fixture.app, name, std::move(args), [answer](kelo::CommandResult) {
            if (answer->count++ == 0) answer->given.set_value();
        });
    if (!handled) std::abort();
    // Tasks answer from a thread of their own; with the service out of reach they answer soon,
    // and end soon after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (answer->given.get_future().wait_until(deadline) != std::future_status::ready) std::abort();
    while (kelo::unfinished_tasks() != 0) {
        if (std::chrono::steady_clock::now() > deadline) std::abort();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (answer->count != 1) std::abort();
    return 0;
}
