#pragma once
// A thin RAII layer over the SQLite C interface of SQLCipher: connections, prepared statements,
// typed binds and column readers. Errors carry the engine's own message.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"
#include "platform/utf8.h"

namespace kelo::db {

class Statement;
class CachedStatement;

class Connection {
public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens (and creates) a database file with the given sqlite3_open_v2 flags.
    static Result<Connection> open(const std::string& path, int flags);
    // An empty database in memory (no file, no key).
    static Result<Connection> open_in_memory();

    bool is_open() const { return handle_ != nullptr; }
    // Runs one or more statements that take no parameters.
    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    // The statement for this text, prepared on the first use and kept by the connection for the
    // next, so statements that run once per row (the writes of a sync pass) skip parsing and
    // planning. The lease must end before the connection is moved or closed.
    Result<CachedStatement> prepare_cached(std::string_view sql);
    std::int64_t last_insert_rowid() const;
    int changes() const;
    std::string last_error() const;
    void close();

    sqlite3* raw() const { return handle_; }

private:
    friend class CachedStatement;
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Keyed by the program's own statement texts, so it holds a few dozen entries at most.
    using StatementCache =
        std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>>;

    explicit Connection(sqlite3* handle) : handle_(handle) {}
    sqlite3* handle_ = nullptr;
    StatementCache cache_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are 1-based, as in SQL.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::nullptr_t);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // One step: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, for statements that return no rows.
    Status run();
    // Makes the statement ready to run again with new binds.
    void reset();

    // Columns are 0-based. The typed readers answer none when the stored value does not fit
    // the type (NULL, or another storage class), so a row that does not fit can be skipped.
    int column_type(int column) const;
    bool is_null(int column) const { return column_type(column) == SQLITE_NULL; }
    std::optional<std::int64_t> integer(int column) const;
    std::optional<double> real(int column) const;
    // TEXT only, and only valid UTF-8.
    std::optional<std::string> text(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* handle) : db_(db), handle_(handle) {}
    sqlite3* db_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
    int bind_error_ = SQLITE_OK;
};

// A statement lent out of its connection's cache, ready for binds; it goes back reset (binds
// cleared) when the lease ends. A text leased twice at once gets a second statement, which is
// dropped when both come back.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept = default;
    CachedStatement& operator=(CachedStatement&& other) noexcept;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() { return *entry_.mapped(); }
    Statement* operator->() { return entry_.mapped().get(); }

private:
    friend class Connection;
    CachedStatement(Connection& owner, Connection::StatementCache::node_type entry)
        : owner_(&owner), entry_(std::move(entry)) {}
    void give_back();
    Connection* owner_;
    Connection::StatementCache::node_type entry_;
};

// BEGIN on construction; ROLLBACK unless commit() succeeded (a failed COMMIT rolls back too). Groups many writes into one disk sync.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Status commit();

private:
    Connection& connection_;
    bool open_ = false;
};

}  // namespace kelo::db
