#include "store/legacy_store.h"

#include <array>
#include <optional>
#include <system_error>

#include "platform/json.h"
#include "store/app_dirs.h"
#include "store/kv.h"
#include "store/open_store.h"

namespace kelo {
namespace {

constexpr const char* LEGACY_DB = "kelo.db";
constexpr const char* KEY_FILE = "kelo.key";

std::optional<db::Connection> open_legacy(const std::filesystem::path& dir) {
    auto connection = open_encrypted_db(dir / LEGACY_DB, dir / KEY_FILE);
    if (!connection) return std::nullopt;
    return std::move(*connection);
}

// The "id" member of the legacy "user" record when it is a JSON string. An empty id is treated
// like a missing one: no store can be named by it, and refusing it would make every start fall
// back to the in-memory store.
std::string legacy_uid(const std::filesystem::path& dir) {
    auto legacy = open_legacy(dir);
    if (!legacy) return "0";
    const auto user = kv_read(*legacy, "user");
    if (!user) return "0";
    const Json record = Json::parse(*user, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object()) return "0";
    const auto id = record.find("id");
    if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        return "0";
    }
    return id->get<std::string>();
}

void copy_sign_in_state(const std::filesystem::path& dir, db::Connection& target) {
    auto legacy = open_legacy(dir);
    if (!legacy) return;  // the new store simply starts signed out
    for (const char* key : {"token", "user"}) {
        if (auto value = kv_read(*legacy, key)) {
            (void)kv_write(target, key, *value);  // a lost copy only means signing in again
        }
    }
}

// Each rename stands alone: a missing file or a failed rename does not stop the others, and the
// backup files are never read again.
void rename_ignoring_errors(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ignored;
    std::filesystem::rename(from, to, ignored);
}

void rename_legacy_files(const std::filesystem::path& dir, const std::string& uid) {
    constexpr std::array<std::pair<const char*, const char*>, 3> BACKUPS = {{
        {"kelo.db-wal", "kelo-legacy-backup.db-wal"},
        {"kelo.db-shm", "kelo-legacy-backup.db-shm"},
        {"kelo.db", "kelo-legacy-backup.db"},
    }};
    for (const auto& [from, to] : BACKUPS) rename_ignoring_errors(dir / from, dir / to);
    rename_ignoring_errors(dir / "media", dir / ("media-" + uid));
}

}  // namespace

bool legacy_store_present(const std::filesystem::path& dir) {
    std::error_code error;
    return std::filesystem::exists(dir / LEGACY_DB, error);
}

Result<ChosenStore> migrate_legacy_store(const std::filesystem::path& dir) {
    const std::string uid = legacy_uid(dir);
    auto connection = open_user_db(dir, uid);
    if (!connection) return connection.failure();
    copy_sign_in_state(dir, *connection);
    rename_legacy_files(dir, uid);
    write_current_user(uid);
    return ChosenStore{std::move(*connection), uid};
}

}  // namespace kelo
