// The search command over a generated store: the same hits as the plain statement, and a page
// cache that is wide while searches follow one another and back to its usual size after.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/message_search.h"
#include "store/sync_writes.h"
#include "support/by_name.h"
#include "support/current_store.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view PLAIN_STATEMENT =
    "SELECT m.id, m.conversation_id, c.name, m.type, m.content, m.created_at FROM messages m "
    "LEFT JOIN conversations c ON c.id = m.conversation_id WHERE m.content LIKE $1 AND "
    "m.recalled_at IS NULL ORDER BY m.id DESC LIMIT 50";

// Words chosen for LIKE's edges: wildcards written literally, ASCII and other case, accents.
constexpr const char* WORDS[] = {"hello", "HELLO",   "Hello", "50%", "a_b", "é",
                                 "É",     "weekend", "plans", "100", "o_o", "%%",
                                 "naïve", "NAÏVE",   "lunch", "!"};

std::int64_t cache_size(db::Connection& connection) {
    auto setting = connection.prepare("PRAGMA cache_size");
    if (!setting) return 0;
    auto row = setting->step();
    return row && *row ? setting->integer(0).value_or(0) : 0;
}

class SearchCommand : public ::testing::Test {
  protected:
    SearchCommand() {
        auto db = state.lock();
        std::mt19937 random(7);  // the same store every run
        db::Transaction transaction(*db);
        for (int n = 0; n < 20; n += 2) {
            LocalConversation conversation;
            conversation.id = "c" + std::to_string(n);
            conversation.type = "single";
            if (n % 4) conversation.name = "Conversation " + std::to_string(n);
            (void)upsert_conversation(*db, conversation);
        }
        for (std::int64_t id = 1; id <= 5000; ++id) {
            LocalMessage message;
            message.id = id;
            message.conversation_id = "c" + std::to_string(random() % 20);  // some not stored
            message.sender_id = "u";
            message.type = "text";
            for (int word = 0; word < 4; ++word) {
                message.content += std::string(WORDS[random() % std::size(WORDS)]) + " ";
            }
            message.created_at = "t" + std::to_string(id);
            if (random() % 10 == 0) message.recalled_at = "r";
            if (random() % 15 == 0) message.burned_at = "b";
            (void)upsert_message(*db, message);
        }
        (void)transaction.commit();
    }

    // Each hit as one line, for comparing lists.
    static std::vector<std::string> lines(const std::vector<MessageSearchHit>& hits) {
        std::vector<std::string> out;
        for (const MessageSearchHit& hit : hits) {
            out.push_back(std::to_string(hit.id) + "|" + hit.conv_id + "|" +
                          hit.conv_name.value_or("NULL") + "|" + hit.type + "|" + hit.content +
                          "|" + hit.created_at);
        }
        return out;
    }

    std::vector<std::string> plain(const std::string& query) {
        auto db = state.lock();
        std::vector<std::string> out;
        auto statement = db->prepare(PLAIN_STATEMENT);
        EXPECT_TRUE(statement);
        statement->bind(1, "%" + query + "%");
        for (auto row = statement->step(); row && *row; row = statement->step()) {
            out.push_back(std::to_string(*statement->integer(0)) + "|" + *statement->text(1) + "|" +
                          statement->text(2).value_or("NULL") + "|" + *statement->text(3) + "|" +
                          *statement->text(4) + "|" + *statement->text(5));
        }
        return out;
    }

    std::int64_t cache_size_now() {
        auto db = state.lock();
        return cache_size(*db);
    }

    DbState state{testing::current_store(), "u"};
};

struct QueryCase {
    const char* name;
    const char* query;
};

class SearchResults : public SearchCommand, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(SearchResults, SameAsThePlainStatement) {
    const std::string query = GetParam().query;
    const auto expected = plain(query);
    // Twice: the second search reads the pages the first one left in the wide cache.
    EXPECT_EQ(lines(search_messages(state, query)), expected);
    EXPECT_EQ(lines(search_messages(state, query)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SearchResults,
    ::testing::Values(QueryCase{"empty", ""}, QueryCase{"word", "hello"},
                      QueryCase{"other_case", "hELLo"}, QueryCase{"percent_wildcard", "50%"},
                      QueryCase{"underscore_wildcard", "o_o"}, QueryCase{"accent", "é"},
                      QueryCase{"accent_other_case", "naÏve"}, QueryCase{"two_words", "lunch !"},
                      QueryCase{"no_match", "zzyzx"}),
    testing::ByName());

TEST_F(SearchCommand, PageCacheIsWideDuringTheHoldAndUsualAfter) {
    const std::int64_t usual = cache_size_now();
    ASSERT_NE(usual, -WIDE_PAGE_CACHE_KIB);

    (void)search_messages(state, "hello", 1h);
    EXPECT_EQ(cache_size_now(), -WIDE_PAGE_CACHE_KIB);

    (void)search_messages(state, "hello", 50ms);  // the last search of the run
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (cache_size_now() != usual && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(cache_size_now(), usual);

    // A later run widens it again.
    (void)search_messages(state, "hello", 1h);
    EXPECT_EQ(cache_size_now(), -WIDE_PAGE_CACHE_KIB);
}

TEST_F(SearchCommand, AnotherUsersStoreStartsWithTheUsualCache) {
    (void)search_messages(state, "hello", 1h);
    state.replace(testing::current_store(), "v");
    auto db = state.lock();
    EXPECT_EQ(cache_size(*db), -2000);  // the engine's default, which the store keeps
}

}  // namespace
}  // namespace kelo
