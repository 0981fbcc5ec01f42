#pragma once
// Database access: a small pool of connections, each with its own cache of prepared
// statements. Every query goes through a prepared statement with bound values. The
// engine is SQLite (a file, the default) or PostgreSQL (a server shared by several
// service instances); store code writes one SQL text with ?1, ?2, ... for both.
#include "db/backend.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zqr::server::db {

// What kind of trouble a failure is, as callers are told: the database could not be
// reached or is busy past its wait (try again soon), or its disk is full.
enum class Failure { Other, Unavailable, StorageFull };

// A failure inside the database. Its message is for the operator's log only; the HTTP
// layer never shows it to a caller.
class DbError : public std::runtime_error {
public:
  DbError(const std::string &what, int code, bool constraint = false, Failure failure = Failure::Other)
      : std::runtime_error(what), code_(code), constraint_(constraint), failure_(failure) {}
  int code() const { return code_; }
  bool isConstraint() const { return constraint_; }
  Failure failure() const { return failure_; }

private:
  int code_;
  bool constraint_;
  Failure failure_;
};

// Where the data lives: a SQLite file, or a PostgreSQL connection URL
// ("postgresql://…"). The URL's password may instead come from the environment.
struct Location {
  std::filesystem::path file;
  std::string postgresUrl;
};

// One borrowed prepared statement. Resets and clears its bindings when it goes away, so
// the cached statement is ready for the next user.
class Statement {
public:
  explicit Statement(Cursor *cursor) : cursor_(cursor) {}
  Statement(Statement &&other) noexcept : cursor_(other.cursor_) { other.cursor_ = nullptr; }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  Statement &operator=(Statement &&) = delete;
  ~Statement() {
    if (cursor_) cursor_->reset();
  }

  Statement &bind(int index, std::string_view text) {
    cursor_->bindText(index, text);
    return *this;
  }
  Statement &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
  Statement &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
  Statement &bind(int index, std::int64_t value) {
    cursor_->bindInt(index, value);
    return *this;
  }
  Statement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement &bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement &bind(int index, std::nullptr_t) {
    cursor_->bindNull(index);
    return *this;
  }
  Statement &bind(int index, const std::vector<std::uint8_t> &blob) {
    cursor_->bindBlob(index, blob);
    return *this;
  }
  template <typename T> Statement &bind(int index, const std::optional<T> &value) {
    if (value) return bind(index, *value);
    return bind(index, nullptr);
  }

  // Advances to the next row; false when the statement is done.
  bool step() { return cursor_->step(); }
  // Runs a statement that returns no rows (or whose rows are not wanted).
  void run() {
    while (step()) {
    }
  }

  bool isNull(int column) const { return cursor_->isNull(column); }
  std::string text(int column) const { return cursor_->text(column); }
  std::optional<std::string> optText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
  }
  std::int64_t int64(int column) const { return cursor_->int64(column); }
  bool boolean(int column) const { return int64(column) != 0; }
  std::vector<std::uint8_t> blob(int column) const { return cursor_->blob(column); }
  int columnCount() const { return cursor_->columnCount(); }
  std::string columnName(int column) const { return cursor_->columnName(column); }
  ValueKind kind(int column) const { return cursor_->kind(column); }

private:
  Cursor *cursor_;
};

class Connection {
public:
  explicit Connection(const std::filesystem::path &file);
  explicit Connection(const Location &where);
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection();

  // A prepared statement from this connection's cache, with the given values bound to
  // ?1, ?2, ... in order.
  template <typename... Args> Statement query(std::string_view sql, const Args &...args) {
    Statement st = prepare(sql);
    int index = 1;
    (st.bind(index++, args), ...);
    return st;
  }
  // Runs one statement with bound values; returns the number of changed rows.
  template <typename... Args> int execute(std::string_view sql, const Args &...args) {
    query(sql, args...).run();
    return changes();
  }
  // Runs fixed SQL text without parameters (schema work, transaction control).
  void exec(const std::string &sql) { backend_->exec(sql); }
  int changes() const { return backend_->changes(); }
  Dialect dialect() const { return backend_->dialect(); }
  Backend &backend() { return *backend_; }

  // See Backend::setWriteScope; for one request, cleared after it.
  void setWriteScope(const std::vector<std::string> &keys) { backend_->setWriteScope(keys); }
  // Whether a Transaction is open on this connection.
  bool inTransaction() const { return depth_ > 0; }
  // Runs `effect` once the outermost open transaction commits, and never if it rolls back
  // (nor if the savepoint it was registered in does); with none open, runs it now. For
  // what the database cannot take back: mail, wake-ups, caches of committed state.
  void afterCommit(std::function<void()> effect);

private:
  friend class Transaction;
  Statement prepare(std::string_view sql);
  void runAfterCommit();
  std::unique_ptr<Backend> backend_;
  std::unordered_map<std::string, std::unique_ptr<Cursor>> cache_;
  int depth_ = 0;
  std::vector<std::function<void()>> afterCommit_;
};

// A write transaction. Only one runs at a time across every connection to the data
// (SQLite's BEGIN IMMEDIATE; one advisory lock on PostgreSQL), so two writers never
// deadlock and every read inside sees the data as no one else changes it; rolls back
// unless committed.
//
// Transactions nest: one opened while another is open on the same connection is a
// savepoint of it, which rolls back on its own (a refused change leaves the outer work
// standing) and whose commit lands only with the outermost one. So an idempotent
// request can make its key, the handler's writes and the stored answer one commit.
class Transaction {
public:
  // What the outermost transaction starts with: the writers' lock, or only the row
  // locks of what it writes until a nested transaction or a plain write takes the lock.
  enum class Lock { Writers, Rows };
  explicit Transaction(Connection &conn, Lock lock = Lock::Writers);
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  ~Transaction();
  void commit();

private:
  Connection &conn_;
  int depth_;
  std::size_t effects_;
  bool done_ = false;
};

// Waits for the pool and for the writers' lock, counted for the metrics page.
struct Stats {
  std::atomic<std::uint64_t> poolWaits{0};
  std::atomic<std::uint64_t> poolWaitNanos{0};
  std::atomic<std::uint64_t> writeTransactions{0};
  std::atomic<std::uint64_t> lockWaitNanos{0};
};
Stats &stats();

class Database;

// A connection borrowed from the pool; goes back when this object ends.
class PooledConnection {
public:
  PooledConnection(Database &owner, std::unique_ptr<Connection> conn);
  PooledConnection(PooledConnection &&) noexcept = default;
  PooledConnection &operator=(PooledConnection &&) = delete;
  PooledConnection(const PooledConnection &) = delete;
  ~PooledConnection();
  Connection &operator*() { return *conn_; }
  Connection *operator->() { return conn_.get(); }

private:
  Database *owner_;
  std::unique_ptr<Connection> conn_;
};

class Database {
public:
  // Opens the data (creating a SQLite file if needed; WAL mode, foreign keys on) and
  // brings its schema up to date.
  Database(const Location &where, std::size_t poolSize);
  Database(const std::filesystem::path &file, std::size_t poolSize) : Database(Location{file, {}}, poolSize) {}
  PooledConnection acquire();

private:
  friend class PooledConnection;
  void release(std::unique_ptr<Connection> conn);
  Location where_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace zqr::server::db
