#include "store/message_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_store.h"

namespace kelo {
namespace {

using Ids = std::vector<std::int64_t>;

class SearchStore : public testing::MemoryStore {
  protected:
    SearchStore() {
        sql(R"(INSERT INTO conversations (id, type, name) VALUES ('c1', 'group', 'Team');
            INSERT INTO messages (id, conversation_id, sender_id, type, content, created_at,
                                  recalled_at, burned_at) VALUES
            (1, 'c1', 'u1', 'text', 'sold 500 items', 't', NULL, NULL),
            (2, 'c1', 'u1', 'text', '50% off', 't', NULL, NULL),
            (3, 'c1', 'u1', 'text', 'a_b! literal', 't', NULL, NULL),
            (4, 'c1', 'u1', 'text', 'axb! wildcard', 't', NULL, NULL),
            (5, 'c1', 'u2', 'text', 'say hello', 't', NULL, NULL),
            (6, 'c1', 'u2', 'text', 'é accent', 't', NULL, NULL),
            (7, 'c1', 'u2', 'image', '', 't', NULL, NULL),
            (8, 'c1', 'u2', 'voice', '', 't', NULL, NULL),
            (9, 'c1', 'u1', 'text', 'see HTTP://x.y', 't', NULL, NULL),
            (10, 'c1', 'u1', 'text', 'https://z hello', 't', 'r', NULL),
            (11, 'c1', 'u1', 'text', '[已焚毁]', 't', NULL, 'b'),
            (12, 'c2', 'u3', 'text', 'hello there', 't', NULL, NULL),
            (13, 'c1', 'u1', 'file', 'report.pdf', 't', NULL, NULL),
            (14, 'c1', 'u1', 'location', 'lat   lng', 't', NULL, NULL);)");
    }
};

struct GlobalCase {
    const char* name;
    const char* query;
    Ids expect;
};

class GlobalSearch : public SearchStore, public ::testing::WithParamInterface<GlobalCase> {};

TEST_P(GlobalSearch, FindsNewestFirst) {
    Ids got;
    for (const auto& hit : search_messages(db, GetParam().query)) got.push_back(hit.id);
    EXPECT_EQ(got, GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Table, GlobalSearch,
                         ::testing::Values(GlobalCase{"percent is a wildcard", "50%", {2, 1}},
                                           GlobalCase{"underscore is a wildcard", "a_b!", {4, 3}},
                                           GlobalCase{"ascii case folds", "HELLO", {12, 5}},
                                           GlobalCase{"other letters do not fold", "É", {}},
                                           GlobalCase{
                                               "burned found by stored text", "已焚毁", {11}},
                                           GlobalCase{"recalled never found", "https", {}},
                                           GlobalCase{"empty finds all but recalled",
                                                      "",
                                                      {14, 13, 12, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
                                           GlobalCase{"quotes stay text", "' OR 1=1 --", {}}),
                         testing::ByName());

TEST_F(SearchStore, GlobalHitCarriesConversationName) {
    const auto hits = search_messages(db, "hello");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(to_compact(search_hit_to_json(hits[0])),
              R"({"id":12,"conv_id":"c2","conv_name":null,"type":"text","content":"hello there",)"
              R"("created_at":"t"})");
    EXPECT_EQ(hits[1].conv_name, "Team");
}

struct ConvCase {
    const char* name;
    const char* kind;
    const char* query;
    Ids expect;
};

class ConversationSearch : public SearchStore, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(ConversationSearch, ByKindAndLiteralText) {
    Ids got;
    for (const auto& hit : search_conv_messages(db, "c1", GetParam().query, GetParam().kind)) {
        got.push_back(hit.id);
    }
    EXPECT_EQ(got, GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConversationSearch,
    ::testing::Values(
        ConvCase{"percent is literal", "all", "50%", {2}},
        ConvCase{"underscore and bang are literal", "all", "a_b!", {3}},
        ConvCase{"bang alone", "all", "!", {4, 3}}, ConvCase{"text kind", "text", "HELLO", {5}},
        ConvCase{"text kind leaves other types out", "text", "report", {}},
        ConvCase{"burned never found", "all", "已焚毁", {}},
        ConvCase{"image ignores the query", "image", "anything", {7}},
        ConvCase{"image with empty query", "image", "", {7}},
        ConvCase{"voice with blank query", "voice", "   ", {8}},
        ConvCase{"file", "file", "zzz", {13}},
        ConvCase{"link finds http in any case", "link", "ignored", {9}},
        ConvCase{"text with blank query", "text", "   ", {}},
        ConvCase{"all with empty query", "all", "", {}},
        ConvCase{"all with ideographic blank", "all", "\xE3\x80\x80", {}},
        ConvCase{"other kind searches blanks", "location", "   ", {14}},
        ConvCase{"kind is case sensitive", "Image", "", {14, 13, 9, 8, 7, 6, 5, 4, 3, 2, 1}}),
    testing::ByName());

TEST_F(SearchStore, ConversationHitJson) {
    const auto hits = search_conv_messages(db, "c1", "", "voice");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(to_compact(conv_search_hit_to_json(hits[0])),
              R"({"id":8,"sender_id":"u2","type":"voice","content":"","created_at":"t"})");
}

TEST_F(SearchStore, AnswersAreCappedNewestFirst) {
    sql("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
        "INSERT INTO messages (id, conversation_id, sender_id, type, content, created_at) "
        "SELECT i, 'c1', 'u1', 'image', 'many', 't' FROM n");
    const auto global = search_messages(db, "many");
    ASSERT_EQ(global.size(), 50u);
    EXPECT_EQ(global.front().id, 399);
    const auto inside = search_conv_messages(db, "c1", "", "image");
    ASSERT_EQ(inside.size(), 200u);
    EXPECT_EQ(inside.front().id, 399);
    EXPECT_EQ(inside.back().id, 200);
}

}  // namespace
}  // namespace kelo
