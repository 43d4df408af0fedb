#include "app/setup_store.h"

#include <cstdio>
#include <string>

#include "store/app_dirs.h"
#include "store/legacy_store.h"
#include "store/open_store.h"

namespace kelo {
namespace {

void diagnostic(const std::string& line) {
    std::fprintf(stderr, "[kelo] %s\n", line.c_str());
}

Result<ChosenStore> open_named(const std::filesystem::path& dir, const std::string& uid) {
    auto connection = open_user_db(dir, uid);
    if (!connection) return connection.failure();
    return ChosenStore{std::move(*connection), uid};
}

Result<ChosenStore> choose_store() {
    auto dir = app_data_dir();
    if (!dir) return dir.failure();
    if (auto uid = read_current_user()) return open_named(*dir, *uid);
    if (legacy_store_present(*dir)) return migrate_legacy_store(*dir);
    // Recorded before the open, so a store of "0" that fails to open is still the one named.
    write_current_user("0");
    return open_named(*dir, "0");
}

}  // namespace

Result<std::unique_ptr<DbState>> setup_store() {
    return setup_store(boot_error_cell());
}

Result<std::unique_ptr<DbState>> setup_store(BootErrorCell& boot_error) {
    diagnostic("setup: init db");
    auto chosen = choose_store();
    if (!chosen) {
        const std::string text = chosen.error().chain();
        diagnostic("db init failed, fallback to in-memory: " + text);
        boot_error.set(text);
        auto memory = open_memory_db();
        if (!memory) return memory.failure();
        // No active uid: the fallback store belongs to nobody (see use_user).
        chosen = ChosenStore{std::move(*memory), ""};
    }
    auto state = std::make_unique<DbState>(std::move(chosen->connection), chosen->uid);
    diagnostic("setup: db ok");
    return state;
}

}  // namespace kelo
