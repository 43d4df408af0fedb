#include "store/kv.h"

namespace kelo {

std::optional<std::string> kv_read(db::Connection& connection, const std::string& key) {
    // Cached: the sync pass reads one key per conversation.
    auto statement = connection.prepare_cached("SELECT value FROM kv WHERE key = $1");
    if (!statement) return std::nullopt;
    (*statement)->bind(1, key);
    auto row = (*statement)->step();
    if (!row || !*row) return std::nullopt;
    return (*statement)->text(0);
}

Status kv_write(db::Connection& connection, const std::string& key, const std::string& value) {
    auto statement = connection.prepare(
        "INSERT INTO kv (key, value) VALUES ($1, $2) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!statement) return statement.failure();
    statement->bind(1, key).bind(2, value);
    return statement->run();
}

}  // namespace kelo
