/*
 * Reads friends, friend requests and group members back from a database filled with raw SQL, and
 * checks which rows come out, in what order and in what JSON form. Each test inserts through the
 * fixture's sql() and then calls the local_* function on the same db handle. Rows with missing
 * fields are mixed in to pin down which ones are skipped and which fields become null.
 */
#include "store/contact_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_store.h"

namespace kelo {
namespace {

class ContactLists : public testing::MemoryStore {};

TEST_F(ContactLists, FriendsByUsernameBytes) {
    // The row without a username and the row without a user_id must both be absent from the list.
    sql(R"(INSERT INTO friends (user_id, username, nickname) VALUES
        ('u1', 'bob', NULL), ('u2', 'alice', NULL), ('u3', 'Alice', NULL), ('u4', '张三', NULL),
        ('u5', '9lives', NULL), ('u6', NULL, 'no username'), (NULL, 'nobody', NULL))");
    std::vector<std::string> order;
    for (const auto& f : local_friends(db)) order.push_back(f.username);
    // Order follows raw bytes, not locale or case: '9' (0x39), 'A' (0x41), 'a' (0x61), 'b' (0x62),
    // then UTF-8 lead bytes from 0xC2 up.
    EXPECT_EQ(order, (std::vector<std::string>{"9lives", "Alice", "alice", "bob", "张三"}));
    // Index 3 is bob, after 9lives, Alice and alice.
    EXPECT_EQ(to_compact(friend_to_json(local_friends(db).at(3))),
              R"({"user_id":"u1","username":"bob","nickname":null,"avatar_url":null,)"
              R"("signature":null,"remark":null})");
}

TEST_F(ContactLists, FriendRequestsNewestFirst) {
    EXPECT_TRUE(local_friend_requests(db).empty());
    sql(R"(INSERT INTO friend_requests (id, from_uid, username, nickname, message, created_at)
        VALUES (3, 'u3', 'c', NULL, 'hi', 't3'), (7, 'u7', 'g', 'G', NULL, 't7'),
               (5, 'u5', 'e', NULL, NULL, NULL))");
    std::vector<std::int64_t> ids;
    for (const auto& r : local_friend_requests(db)) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 3}));  // 5 has no creation time
}

TEST_F(ContactLists, MembersOfOneGroupOnly) {
    sql(R"(INSERT INTO conv_members (conv_id, user_id, username, nickname, role, avatar_url)
        VALUES ('g1', 'u1', 'ann', 'Ann', 'owner', '/a'), ('g1', 'u2', 'ben', NULL, NULL, NULL),
               ('g2', 'u3', 'cy', NULL, NULL, NULL))");
    const auto members = local_conv_members(db, "g1");
    // Stops the test here if the g2 row leaks in.
    ASSERT_EQ(members.size(), 2u);
    std::vector<std::string> json;
    for (const auto& m : members) json.push_back(to_compact(conv_member_to_json(m)));
    std::sort(json.begin(), json.end());  // the database's order is not part of the answer
    EXPECT_EQ(json, (std::vector<std::string>{
                        R"({"user_id":"u1","username":"ann","nickname":"Ann","avatar_url":"/a"})",
                        R"({"user_id":"u2","username":"ben","nickname":null,"avatar_url":null})"}));
    EXPECT_TRUE(local_conv_members(db, "single-chat").empty());
}

}  // namespace
}  // namespace kelo
