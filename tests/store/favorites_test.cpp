/*
 * Checks saving, looking up, listing and removing favorites in one table. A favorite is identified
 * by its type and id together, and the list comes back with the latest save first. Failures of the
 * store do not surface as exceptions: reads then answer as if nothing were saved.
 */
#include "store/favorites.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "memory_store.h"

namespace kelo {
namespace {

class Favorites : public testing::MemoryStore {};

// Fixes the conversation and sender, so callers vary only the type, id and snapshot.
FavoriteItem item(const char* type, std::int64_t id, const char* snapshot) {
    return {type, id, "c1", snapshot, "小明"};
}

TEST_F(Favorites, ReSaveReplacesTheRowAndMovesItToTheTop) {
    insert_favorite(db, item("message", 5, "first"));
    // Same id 5 under another type, so this must add a second row instead of replacing the first.
    insert_favorite(db, item("moment", 5, "moment"));
    const auto before = get_favorites(db);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].item_type, "moment");

    insert_favorite(db, {"message", 5, std::nullopt, "second", "Li"});
    const auto after = get_favorites(db);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].item_type, "message");
    EXPECT_EQ(after[0].snapshot, "second");
    EXPECT_EQ(after[0].conv_id, std::nullopt);
    EXPECT_EQ(after[0].sender_name, "Li");
    // before[0] is the moment, so the saved-again message needs a row id above it; keeping its old
    // id would fail.
    EXPECT_GT(after[0].id, before[0].id);
}

TEST_F(Favorites, SavedAtIsUtcRfc3339) {
    insert_favorite(db, item("message", 1, "{}"));
    const std::string saved = get_favorites(db).at(0).created_at;
    // regex_match must cover the whole string: a fraction has 3, 6 or 9 digits or is absent, and a
    // trailing "Z" does not match.
    EXPECT_TRUE(std::regex_match(
        saved, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << saved;
}

TEST_F(Favorites, IsFavoritedFollowsSaveAndRemove) {
    EXPECT_FALSE(is_favorited(db, "message", 5));
    insert_favorite(db, item("message", 5, "{}"));
    EXPECT_TRUE(is_favorited(db, "message", 5));
    EXPECT_FALSE(is_favorited(db, "moment", 5));
    EXPECT_FALSE(is_favorited(db, "message", 6));
    remove_favorite(db, "message", 5);
    remove_favorite(db, "message", 99);  // never saved: no error, nothing changes
    EXPECT_FALSE(is_favorited(db, "message", 5));
    EXPECT_TRUE(get_favorites(db).empty());
}

TEST_F(Favorites, BrokenStoreReadsAsNothingSaved) {
    // Without the table, the insert and both reads below must still return normally.
    sql("DROP TABLE favorites");
    insert_favorite(db, item("message", 5, "{}"));
    EXPECT_FALSE(is_favorited(db, "message", 5));
    EXPECT_TRUE(get_favorites(db).empty());
}

}  // namespace
}  // namespace kelo
