#pragma once
// Statements with their values bound as parameters 1, 2, ... in the order given. Values reach
// SQL only this way, never spliced into the text.

#include <string_view>

#include "platform/result.h"
#include "store/db.h"

namespace kelo {

// A bind failure surfaces at the first step, with the engine's message.
template <class... Values>
Result<db::Statement> prepare_bound(db::Connection& connection, std::string_view sql,
                                    const Values&... values) {
    auto statement = connection.prepare(sql);
    if (!statement) return statement;
    int index = 0;
    (statement->bind(++index, values), ...);
    return statement;
}

// The same from the connection's statement cache, for statements that run again and again.
template <class... Values>
Result<db::CachedStatement> prepare_cached_bound(db::Connection& connection, std::string_view sql,
                                                 const Values&... values) {
    auto statement = connection.prepare_cached(sql);
    if (!statement) return statement;
    int index = 0;
    ((*statement)->bind(++index, values), ...);
    return statement;
}

// For statements that return no rows. They come from the statement cache: most run once per
// row of a larger write.
template <class... Values>
Status run_bound(db::Connection& connection, std::string_view sql, const Values&... values) {
    auto statement = prepare_cached_bound(connection, sql, values...);
    if (!statement) return statement.failure();
    return (*statement)->run();
}

}  // namespace kelo
