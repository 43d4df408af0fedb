#pragma once
// Reads one result row into a record, column by column in SELECT order, and lists of records
// from a statement. A row whose value does not fit its field (NULL where a value is required,
// another storage class, text that is not UTF-8) is dropped from its list without a word: one
// damaged row must never cost the user the whole list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/bound_statement.h"
#include "store/db.h"

namespace kelo {

class RowReader {
  public:
    explicit RowReader(const db::Statement& statement) : statement_(statement) {}

    std::string text() { return required(statement_.text(next())); }
    std::optional<std::string> opt_text() {
        const int column = next();
        return optional(statement_.text(column), column);
    }
    std::int64_t integer() { return required(statement_.integer(next())); }
    std::optional<std::int64_t> opt_integer() {
        const int column = next();
        return optional(statement_.integer(column), column);
    }
    bool flag() { return integer() != 0; }

    // False once any field did not fit; the record built from this row is then discarded.
    bool fits() const { return fits_; }

  private:
    int next() { return column_++; }

    template <class T>
    T required(std::optional<T> value) {
        if (!value) {
            fits_ = false;
            return T{};
        }
        return std::move(*value);
    }

    // NULL is none; any other value must have the field's type.
    template <class T>
    std::optional<T> optional(std::optional<T> value, int column) {
        if (!value && !statement_.is_null(column)) fits_ = false;
        return value;
    }

    const db::Statement& statement_;
    int column_ = 0;
    bool fits_ = true;
};

// Steps through `statement` (already bound) and keeps every row that `from_row` reads. A
// stepping error ends the list with the records read so far.
template <class Record>
std::vector<Record> collect_rows(db::Statement& statement,
                                 std::optional<Record> (*from_row)(const db::Statement&)) {
    std::vector<Record> records;
    for (;;) {
        auto row = statement.step();
        if (!row || !*row) return records;
        if (auto record = from_row(statement)) records.push_back(std::move(*record));
    }
}

// Prepares `sql`, binds `values` as parameters 1, 2, ... and collects its rows; a statement
// that cannot be prepared or bound gives the empty list.
template <class Record, class... Values>
std::vector<Record> read_rows(db::Connection& connection, std::string_view sql,
                              std::optional<Record> (*from_row)(const db::Statement&),
                              const Values&... values) {
    auto statement = prepare_bound(connection, sql, values...);
    if (!statement) return {};
    return collect_rows(*statement, from_row);
}

}  // namespace kelo
