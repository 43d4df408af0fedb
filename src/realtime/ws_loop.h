#pragma once
// The realtime task: one WebSocket per signed-in session. Typing and operator notices go to the
// page as events; every other frame means "something changed" and runs one sync pass.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/app.h"

namespace kelo {

// The origin of the realtime connection, as compiled in.
inline constexpr std::string_view WS_BASE = KELO_WS_BASE;
inline constexpr std::uint64_t WS_BACKOFF_MAX_SECS = 30;

// The origin in use: WS_BASE, unless a test or a local run pointed the process elsewhere.
std::string ws_base();
void set_ws_base(std::string origin);

// Only start_ws and stop_ws change it; a task runs only while it still equals its own value.
extern std::atomic<std::uint64_t> ws_generation;

// What the task needs from outside besides the application handle. Tests replace the sleep
// and the sync pass so they never wait real seconds.
struct WsEnv {
    std::string base;
    std::function<void(std::chrono::seconds)> sleep;
    std::function<void(App&)> sync_pass;
};

// ws_base(), a real sleep and the real sync pass.
WsEnv default_ws_env();

// Ends only when retired, or after "session-expired".
void ws_loop(App& app, std::uint64_t generation, const WsEnv& env);

// Retires every running task and spawns a new one; returns its generation.
std::uint64_t start_ws(App& app, WsEnv env = default_ws_env());
// Retires every running task without waiting for it.
void stop_ws();

}  // namespace kelo
