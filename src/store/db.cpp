/*
 * Wraps a SQLite connection, its statements and its transactions in owning objects that report
 * failures as results. A Connection prepares a Statement afresh or leases one from its cache; the
 * caller binds values, steps, and reads columns while a row is current. A lease goes back to the
 * cache when it is destroyed, so its Connection must stay alive and in place until then. A
 * Transaction that is never committed rolls back in its destructor.
 */
#include "store/db.h"

#include <utility>

namespace kelo::db {

// ---- Connection ----

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), cache_(std::move(other.cache_)) {
    // A moved-from map may still hold entries, and this object no longer owns the handle they
    // belong to.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    cache_.clear();  // finalized before the handle they belong to
    if (handle_) {
        // Close errors leave nothing to act on: the handle is gone either way.
        (void)sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    // SQLite takes a C string and would stop at the NUL: "a", NUL, "b" would open the file "a".
    if (path.find('\0') != std::string::npos) return fail("path contains a NUL character");
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // Wrapped before rc is checked, because SQLite usually gives a handle even when opening fails;
    // the destructor closes it on the error return.
    Connection connection(handle);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        return fail(std::move(message));
    }
    return connection;
}

Result<Connection> Connection::open_in_memory() {
    // NOMUTEX turns off SQLite's own locking for the connection, so two threads must not use it at
    // the same time.
    return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Status Connection::exec(std::string_view sql) {
    char* message = nullptr;
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fail(std::move(error));
    }
    return ok_status();
}

// Compiles only the first statement in sql, as the tail is not asked for; a script of several goes
// through exec.
Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* handle = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &handle,
                                      nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        return fail(last_error());
    }
    return Statement(handle_, handle);
}

// A leased entry is out of the cache, so a nested use of the same text compiles a second statement
// instead of disturbing the one still being stepped.
Result<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    if (auto kept = cache_.find(sql); kept != cache_.end()) {
        return CachedStatement(*this, cache_.extract(kept));
    }
    auto prepared = prepare(sql);
    if (!prepared) return prepared.failure();
    // A node of its own, so the lease can return it without another allocation.
    StatementCache fresh;
    fresh.emplace(std::string(sql), std::make_unique<Statement>(std::move(*prepared)));
    return CachedStatement(*this, fresh.extract(fresh.begin()));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
int Connection::changes() const { return sqlite3_changes(handle_); }
std::string Connection::last_error() const { return handle_ ? sqlite3_errmsg(handle_) : "no database"; }

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), handle_(std::exchange(other.handle_, nullptr)), bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(handle_);
        db_ = other.db_;
        handle_ = std::exchange(other.handle_, nullptr);
        bind_error_ = other.bind_error_;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

// Indexes start at 1. The first bind error is kept and later binds do not overwrite it, so calls
// can be chained and step reports what went wrong first.
Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(handle_, index, value);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    const int rc = sqlite3_bind_double(handle_, index, value);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
    // statement runs.
    const int rc = sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    const int rc = sqlite3_bind_null(handle_, index);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

// True means a row is ready to read, false that the statement has finished.
Result<bool> Statement::step() {
    if (bind_error_ != SQLITE_OK) return fail(sqlite3_errstr(bind_error_));
    const int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(std::string(sqlite3_errmsg(db_)));
}

Status Statement::run() {
    // Any rows are stepped over and dropped, so the statement runs to its end.
    for (;;) {
        auto row = step();
        if (!row) return row.failure();
        if (!*row) return ok_status();
    }
}

void Statement::reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter left
    // unbound next time is then NULL, not the last user's value.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    bind_error_ = SQLITE_OK;
}

int Statement::column_type(int column) const { return sqlite3_column_type(handle_, column); }

// No conversion takes place: a column holding the text '12' gives none, as NULL does.
std::optional<std::int64_t> Statement::integer(int column) const {
    if (column_type(column) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(handle_, column);
}

std::optional<double> Statement::real(int column) const {
    const int type = column_type(column);
    // Integers are accepted too, so a stored 3 reads as 3.0.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_double(handle_, column);
}

std::optional<std::string> Statement::text(int column) const {
    if (column_type(column) != SQLITE_TEXT) return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    // The byte count is asked for after the text, once it is in UTF-8, and it keeps any NUL inside
    // the value.
    std::string value(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(handle_, column)));
    if (!is_valid_utf8(value)) return std::nullopt;
    return value;
}

// ---- CachedStatement ----

CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
    if (this != &other) {
        give_back();
        owner_ = other.owner_;
        entry_ = std::move(other.entry_);
    }
    return *this;
}

CachedStatement::~CachedStatement() { give_back(); }

void CachedStatement::give_back() {
    // The entry is empty after a move, and there is nothing to return.
    if (entry_.empty()) return;
    // Reset before it is stored, so an idle statement holds no read open and the next lease starts
    // without old values or errors.
    entry_.mapped()->reset();
    // When the text is back in the cache already (a second lease of it), this one is dropped.
    owner_->cache_.insert(std::move(entry_));
}

// ---- Transaction ----

Transaction::Transaction(Connection& connection) : connection_(connection) {
    // If BEGIN fails, as it does inside another transaction, later statements run outside this
    // object's control and commit reports "no transaction".
    open_ = connection_.exec("BEGIN").ok();
}

Transaction::~Transaction() {
    // A rollback that fails leaves the engine to roll back on its own at close.
    if (open_) (void)connection_.exec("ROLLBACK");
}

Status Transaction::commit() {
    if (!open_) return fail("no transaction");
    // Cleared first, so the destructor does not send another ROLLBACK, whatever COMMIT returns.
    open_ = false;
    auto committed = connection_.exec("COMMIT");
    // A COMMIT that fails (another process holds the file) leaves the transaction open; it is
    // rolled back so that later statements on this connection do not run inside it.
    if (!committed) (void)connection_.exec("ROLLBACK");  // its own failure changes nothing
    return committed;
}

}  // namespace kelo::db
