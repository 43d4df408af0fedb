#pragma once
// Items the user saved on this device (messages, and in the page also moments), each with the
// JSON snapshot the page wrote of it. Favourites never leave the device. Every function takes a
// connection whose DbState lock the caller holds; write errors are ignored, as the page has
// nothing to offer the user for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace kelo {

struct FavoriteItem {
    std::string item_type;
    std::int64_t item_id = 0;
    std::optional<std::string> conv_id;
    std::string snapshot;
    std::string sender_name;
};

// Saves the item with the current time; saving it again replaces it and moves it to the top.
void insert_favorite(db::Connection& connection, const FavoriteItem& item);
void remove_favorite(db::Connection& connection, std::string_view item_type, std::int64_t item_id);
// False also when the store cannot be read.
bool is_favorited(db::Connection& connection, std::string_view item_type, std::int64_t item_id);
// Most recently saved first; no limit.
std::vector<LocalFavorite> get_favorites(db::Connection& connection);

}  // namespace kelo
