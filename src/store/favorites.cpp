#include "store/favorites.h"

#include <chrono>

#include "platform/rfc3339.h"
#include "store/bound_statement.h"
#include "store/row_reader.h"

namespace kelo {
namespace {

// The unique index on (item_type, item_id) turns a re-save into delete and insert, and
// AUTOINCREMENT gives the new row a higher id than any before: ordering by id puts it on top.
constexpr std::string_view SAVE =
    "INSERT OR REPLACE INTO favorites (item_type, item_id, conv_id, snapshot, sender_name, "
    "created_at) VALUES ($1, $2, $3, $4, $5, $6)";
constexpr std::string_view REMOVE = "DELETE FROM favorites WHERE item_type = $1 AND item_id = $2";
constexpr std::string_view FIND = "SELECT 1 FROM favorites WHERE item_type = $1 AND item_id = $2";
constexpr std::string_view ALL =
    "SELECT id, item_type, item_id, conv_id, snapshot, sender_name, created_at FROM favorites "
    "ORDER BY id DESC";

}  // namespace

void insert_favorite(db::Connection& connection, const FavoriteItem& item) {
    const std::string saved_at = rfc3339_utc(std::chrono::system_clock::now());
    // Ignored: a favourite that could not be saved shows as not saved on the next read.
    (void)run_bound(connection, SAVE, item.item_type, item.item_id, item.conv_id, item.snapshot,
                    item.sender_name, saved_at);
}

void remove_favorite(db::Connection& connection, std::string_view item_type, std::int64_t item_id) {
    // Ignored: an item that is not saved, or a failed delete, leaves nothing to report.
    (void)run_bound(connection, REMOVE, item_type, item_id);
}

bool is_favorited(db::Connection& connection, std::string_view item_type, std::int64_t item_id) {
    auto statement = prepare_bound(connection, FIND, item_type, item_id);
    if (!statement) return false;
    const auto row = statement->step();
    return row && *row;
}

std::vector<LocalFavorite> get_favorites(db::Connection& connection) {
    return read_rows(connection, ALL, favorite_from_row);
}

}  // namespace kelo
