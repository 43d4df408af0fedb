#pragma once
// A current store in memory, filled by the tests with plain SQL so each fixture shows exactly
// the rows it relies on.

#include <gtest/gtest.h>

#include <string>

#include "store/db.h"
#include "store/schema.h"
#include "support/by_name.h"

namespace kelo::testing {

class MemoryStore : public ::testing::Test {
  protected:
    MemoryStore() {
        auto opened = db::Connection::open_in_memory();
        EXPECT_TRUE(opened) << opened.error().text;
        db = std::move(*opened);
        EXPECT_TRUE(db.exec(SCHEMA_SQL));
        run_migrations(db);
    }

    void sql(const std::string& statements) {
        auto done = db.exec(statements);
        ASSERT_TRUE(done) << done.error().text << "\n" << statements;
    }

    // The first column of the first row as text ("NULL" for NULL), for checking stored state.
    std::string scalar(const std::string& query) {
        auto statement = db.prepare(query);
        EXPECT_TRUE(statement) << query;
        if (!statement) return "";
        auto row = statement->step();
        if (!row || !*row) return "<no row>";
        if (statement->is_null(0)) return "NULL";
        if (auto number = statement->integer(0)) return std::to_string(*number);
        return statement->text(0).value_or("<not text>");
    }

    db::Connection db;
};

}  // namespace kelo::testing
