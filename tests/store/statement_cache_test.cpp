#include <gtest/gtest.h>

#include <string>

#include "store/bound_statement.h"
#include "store/db.h"

namespace kelo {
namespace {

db::Connection memory_db() {
    auto connection = db::Connection::open_in_memory();
    EXPECT_TRUE(connection) << connection.error().text;
    EXPECT_TRUE(
        connection->exec("CREATE TABLE t (n INTEGER PRIMARY KEY, word TEXT);"
                         "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three');"));
    return std::move(*connection);
}

constexpr std::string_view WORD_OF = "SELECT word FROM t WHERE n = $1";

std::optional<std::string> word_of(db::Connection& connection, std::int64_t n) {
    auto statement = prepare_cached_bound(connection, WORD_OF, n);
    EXPECT_TRUE(statement);
    auto row = (*statement)->step();
    if (!row || !*row) return std::nullopt;
    return (*statement)->text(0);
}

TEST(StatementCache, AReusedStatementStartsWithoutTheLastBinds) {
    auto connection = memory_db();
    EXPECT_EQ(word_of(connection, 2), "two");
    EXPECT_EQ(word_of(connection, 3), "three");
    auto unbound = connection.prepare_cached(WORD_OF);
    ASSERT_TRUE(unbound);
    auto row = (*unbound)->step();
    ASSERT_TRUE(row);
    EXPECT_FALSE(*row);  // $1 is NULL again, so no row
}

// A statement left mid-way holds the table open; once its lease ends it must not block a write
// that needs the table to itself.
TEST(StatementCache, AReturnedStatementHoldsNoReadOpen) {
    auto connection = memory_db();
    {
        auto scan = connection.prepare_cached("SELECT n FROM t ORDER BY n");
        ASSERT_TRUE(scan);
        ASSERT_TRUE(*(*scan)->step());
    }
    EXPECT_TRUE(connection.exec("DROP TABLE t"));
}

TEST(StatementCache, TheSameTextLeasedTwiceAtOnceGivesTwoIndependentStatements) {
    auto connection = memory_db();
    auto outer = prepare_cached_bound(connection, WORD_OF, std::int64_t{1});
    ASSERT_TRUE(outer);
    ASSERT_TRUE(*(*outer)->step());
    EXPECT_EQ(word_of(connection, 2), "two");
    EXPECT_EQ((*outer)->text(0), "one");
}

TEST(StatementCache, KeptStatementsMoveWithTheirConnection) {
    auto first = memory_db();
    EXPECT_EQ(word_of(first, 1), "one");
    db::Connection moved = std::move(first);
    EXPECT_EQ(word_of(moved, 3), "three");
    // Replacing a connection that kept statements finalizes them with their own handle.
    moved = memory_db();
    EXPECT_EQ(word_of(moved, 2), "two");
    moved.close();
    EXPECT_FALSE(moved.is_open());
}

TEST(StatementCache, AFailedPrepareIsReportedAndNotKept) {
    auto connection = memory_db();
    EXPECT_FALSE(connection.prepare_cached("SELECT word FROM missing"));
    ASSERT_TRUE(
        connection.exec("CREATE TABLE missing (word TEXT); INSERT INTO missing VALUES ('x')"));
    auto statement = connection.prepare_cached("SELECT word FROM missing");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(*(*statement)->step());
    EXPECT_EQ((*statement)->text(0), "x");
}

TEST(StatementCache, WritesThroughTheCacheSeeSchemaChanges) {
    auto connection = memory_db();
    constexpr std::string_view INSERT = "INSERT INTO t (n, word) VALUES ($1, $2)";
    ASSERT_TRUE(run_bound(connection, INSERT, std::int64_t{4}, "four"));
    ASSERT_TRUE(connection.exec("ALTER TABLE t ADD COLUMN extra TEXT"));
    ASSERT_TRUE(run_bound(connection, INSERT, std::int64_t{5}, "five"));
    EXPECT_EQ(word_of(connection, 5), "five");
}

}  // namespace
}  // namespace kelo
