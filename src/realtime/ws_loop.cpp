#include "realtime/ws_loop.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/task_runtime.h"
#include "platform/utf8.h"
#include "realtime/frame_kind.h"
#include "realtime/ws_client.h"
#include "service/rest.h"
#include "service/sync_pass.h"

namespace kelo {

std::atomic<std::uint64_t> ws_generation{0};

namespace {

constexpr std::chrono::seconds TOKEN_WAIT{1};

bool retired(std::uint64_t generation) {
    return ws_generation.load() != generation;
}

// Operator notices reach the desktop only while the user is not looking at the window; a focus
// query that cannot answer counts as not looking.
void notify_notice(App& app, const Json& data) {
    if (app.window.main_window_focused().value_or(false)) return;
    std::string title = "Kelo";
    std::string body;
    if (data.is_object()) {
        if (auto it = data.find("title");
            it != data.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            title = it->get<std::string>();
        }
        if (auto it = data.find("text"); it != data.end() && it->is_string()) {
            body = it->get<std::string>();
        }
    }
    app.notifier.notify(title, body);
}

void handle_frame(App& app, const std::string& text, const WsEnv& env) {
    if (auto data = frame_data(text, "typing")) {
        app.events.emit_text("peer-typing", std::move(data->text));
    } else if (auto notice = frame_data(text, "admin_notice")) {
        app.events.emit_text("admin-notice", std::move(notice->text));
        notify_notice(app, notice->value);
    } else {
        env.sync_pass(app);
    }
}

enum class ReadEnd { Lost, Retired };

ReadEnd read_frames(App& app, std::uint64_t generation, ws::Connection& connection,
                    const WsEnv& env) {
    for (;;) {
        ws::Item item = connection.next();
        // A retired task drops what arrived unread; the connection goes with it, unclosed.
        if (retired(generation)) return ReadEnd::Retired;
        switch (item.kind) {
            case ws::ItemKind::End:
                return ReadEnd::Lost;
            case ws::ItemKind::Control:
                break;
            case ws::ItemKind::Text:
                handle_frame(app, item.data, env);
                break;
            case ws::ItemKind::Binary:
                handle_frame(app, is_valid_utf8(item.data) ? item.data : std::string(), env);
                break;
        }
    }
}

}  // namespace

WsEnv default_ws_env() {
    return WsEnv{
        ws_base(),
        [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); },
        // The pass's outcome is not the task's concern: the next frame or the page's timer runs
        // another one.
        [](App& app) { (void)run_sync(app); },
    };
}

void ws_loop(App& app, std::uint64_t generation, const WsEnv& env) {
    std::uint64_t backoff = 1;
    for (;;) {
        if (retired(generation)) return;
        auto token = require_token(app.db);
        if (!token || token->empty()) {
            env.sleep(TOKEN_WAIT);
            continue;
        }
        // The address carries the token, so it is never written anywhere.
        auto outcome = ws::connect(env.base + "/ws?token=" + *token);
        if (auto* failed = std::get_if<ws::ConnectFailure>(&outcome)) {
            if (failed->http_status == 401) {
                app.emit("session-expired");
                return;
            }
        } else {
            backoff = 1;
            auto& connection = *std::get<std::unique_ptr<ws::Connection>>(outcome);
            if (read_frames(app, generation, connection, env) == ReadEnd::Retired) return;
        }
        outcome = ws::ConnectFailure{};  // the lost connection is released before the wait
        if (retired(generation)) return;
        env.sleep(std::chrono::seconds(backoff));
        backoff = std::min(2 * backoff, WS_BACKOFF_MAX_SECS);
    }
}

std::uint64_t start_ws(App& app, WsEnv env) {
    const std::uint64_t generation = ws_generation.fetch_add(1) + 1;
    spawn_task([&app, generation, env = std::move(env)] { ws_loop(app, generation, env); });
    return generation;
}

void stop_ws() {
    ws_generation.fetch_add(1);
}

}  // namespace kelo
