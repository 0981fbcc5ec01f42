#pragma once
// SQLite access: a small pool of connections, each with its own cache of prepared
// statements. Every query goes through a prepared statement with bound values.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zqr::server::db {

// A failure inside SQLite. Its message is for the operator's log only; the HTTP layer
// never shows it to a caller.
class DbError : public std::runtime_error {
public:
  DbError(const std::string &what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }
  bool isConstraint() const;

private:
  int code_;
};

// One borrowed prepared statement. Resets and clears its bindings when it goes away, so
// the cached statement is ready for the next user.
class Statement {
public:
  Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement &&other) noexcept;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  Statement &operator=(Statement &&) = delete;
  ~Statement();

  Statement &bind(int index, std::string_view text);
  Statement &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
  Statement &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
  Statement &bind(int index, std::int64_t value);
  Statement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement &bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement &bind(int index, std::nullptr_t);
  Statement &bind(int index, const std::vector<std::uint8_t> &blob);
  template <typename T> Statement &bind(int index, const std::optional<T> &value) {
    if (value) return bind(index, *value);
    return bind(index, nullptr);
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows (or whose rows are not wanted).
  void run();

  bool isNull(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optText(int column) const;
  std::int64_t int64(int column) const;
  bool boolean(int column) const { return int64(column) != 0; }
  std::vector<std::uint8_t> blob(int column) const;

private:
  sqlite3 *db_;
  sqlite3_stmt *stmt_;
};

class Connection {
public:
  explicit Connection(const std::filesystem::path &file);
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
  // Runs fixed SQL text without parameters (schema work, pragmas, transaction control).
  void exec(const std::string &sql);
  int changes() const;
  sqlite3 *handle() { return db_; }

private:
  Statement prepare(std::string_view sql);
  sqlite3 *db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt *> cache_;
};

// A write transaction. BEGIN IMMEDIATE takes the write lock at once, so two writers
// never deadlock upgrading read locks; rolls back unless committed.
class Transaction {
public:
  explicit Transaction(Connection &conn);
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  ~Transaction();
  void commit();

private:
  Connection &conn_;
  bool done_ = false;
};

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
  // Opens (creating if needed) the database file in WAL mode with foreign keys on, and
  // brings its schema up to date.
  Database(const std::filesystem::path &file, std::size_t poolSize);
  PooledConnection acquire();

private:
  friend class PooledConnection;
  void release(std::unique_ptr<Connection> conn);
  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace zqr::server::db
