#pragma once
// The tables every store has, and the column additions that bring a store made by an earlier
// version up to date. Both run on every open, so both are harmless to repeat.

#include <string_view>

#include "store/db.h"

namespace kelo {

// One batch: CREATE TABLE / CREATE INDEX IF NOT EXISTS for every table of the store.
extern const std::string_view SCHEMA_SQL;

// Adds the columns that later versions introduced. There is no schema version: each addition
// is tried and its failure ("duplicate column name" on a current store) is ignored. Then adds
// the indexes that serve reads only, which need those columns.
void run_migrations(db::Connection& connection);

}  // namespace kelo
