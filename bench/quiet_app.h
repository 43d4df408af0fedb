#pragma once
// What a benchmark needs to run the core without a window: a user's store signed in as the
// program leaves it, and desktop ports that show nothing.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ports.h"
#include "store/kv.h"
#include "store/open_store.h"

namespace kelo::bench {

struct QuietEvents : EventSink {
    void emit_text(const std::string&, std::string) override {}
};
struct QuietNotifier : Notifier {
    void notify(const std::string&, const std::string&) override {}
};
struct NoFocus : WindowFocus {
    std::optional<bool> main_window_focused() override { return std::nullopt; }
};

// The store of `uid` in `dir` with the token and the user record of a signed-in program; none,
// with the reason on stderr, when it cannot be opened.
inline std::optional<db::Connection> signed_in_store(const std::filesystem::path& dir,
                                                     const std::string& uid,
                                                     const std::string& token) {
    auto connection = open_user_db(dir, uid);
    if (!connection) {
        std::fprintf(stderr, "cannot open the store: %s\n", connection.error().text.c_str());
        return std::nullopt;
    }
    // A store that cannot take them fails the first command that needs them, which says why.
    (void)kv_write(*connection, "token", token);
    (void)kv_write(*connection, "user", R"({"id":")" + uid + R"("})");
    return std::move(*connection);
}

}  // namespace kelo::bench
