#pragma once
// Plain SQL against a store for fixtures: statements that must run, and a first value read back
// as text, so each test shows exactly the rows it relies on and checks what was stored.

#include <gtest/gtest.h>

#include <string>

#include "store/db.h"

namespace kelo::testing {

inline void run_sql(db::Connection& db, const std::string& statements) {
    auto done = db.exec(statements);
    ASSERT_TRUE(done) << done.error().text << "\n" << statements;
}

// The first column of the first row as text ("NULL" for NULL).
inline std::string first_value(db::Connection& db, const std::string& query) {
    auto statement = db.prepare(query);
    EXPECT_TRUE(statement) << query;
    if (!statement) return "";
    auto row = statement->step();
    if (!row || !*row) return "<no row>";
    if (statement->is_null(0)) return "NULL";
    if (auto number = statement->integer(0)) return std::to_string(*number);
    return statement->text(0).value_or("<not text>");
}

// The first column of the first row as text, or what went wrong, for checks that expect a
// failure as much as a value.
inline std::string first_text(db::Connection& db, const std::string& query) {
    auto statement = db.prepare(query);
    if (!statement) return "error: " + statement.error().text;
    auto row = statement->step();
    if (!row) return "error: " + row.error().text;
    return *row ? statement->text(0).value_or("<not text>") : "<no row>";
}

}  // namespace kelo::testing
