#include "db/database.hpp"

#include "db/migrations.hpp"

#include <sqlite3.h>

namespace zqr::server::db {
namespace {

[[noreturn]] void raise(sqlite3 *db, int rc, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw DbError(message, rc);
}

void check(sqlite3 *db, int rc, std::string_view what) {
  if (rc != SQLITE_OK) raise(db, rc, what);
}

} // namespace

bool DbError::isConstraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

Statement::Statement(Statement &&other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Statement &Statement::bind(int index, std::string_view text) {
  check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
        "bind text");
  return *this;
}

Statement &Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_, index, value), "bind integer");
  return *this;
}

Statement &Statement::bind(int index, std::nullptr_t) {
  check(db_, sqlite3_bind_null(stmt_, index), "bind null");
  return *this;
}

Statement &Statement::bind(int index, const std::vector<std::uint8_t> &blob) {
  check(db_, sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT),
        "bind blob");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  const auto *p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::vector<std::uint8_t> Statement::blob(int column) const {
  const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  if (!p || n <= 0) return {};
  return std::vector<std::uint8_t>(p, p + n);
}

Connection::Connection(const std::filesystem::path &file) {
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "open database: ";
    message += db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(message, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 10000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA synchronous=NORMAL");
}

Connection::~Connection() {
  for (auto &[sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Statement Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    sqlite3_stmt *stmt = nullptr;
    check(db_, sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                  nullptr),
          "prepare");
    it = cache_.emplace(std::move(key), stmt).first;
  }
  return Statement(db_, it->second);
}

void Connection::exec(const std::string &sql) {
  char *error = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = "exec: ";
    message += error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw DbError(message, rc);
  }
}

int Connection::changes() const { return sqlite3_changes(db_); }

Transaction::Transaction(Connection &conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      conn_.exec("ROLLBACK");
    } catch (...) {
      // Nothing more can be done; the connection stays usable because SQLite ends the
      // transaction on a failed rollback too.
    }
  }
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  done_ = true;
}

PooledConnection::PooledConnection(Database &owner, std::unique_ptr<Connection> conn)
    : owner_(&owner), conn_(std::move(conn)) {}

PooledConnection::~PooledConnection() {
  if (conn_) owner_->release(std::move(conn_));
}

Database::Database(const std::filesystem::path &file, std::size_t poolSize) : file_(file) {
  auto first = std::make_unique<Connection>(file_);
  applyMigrations(*first);
  idle_.push_back(std::move(first));
  for (std::size_t i = 1; i < poolSize; ++i) idle_.push_back(std::make_unique<Connection>(file_));
}

PooledConnection Database::acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [&] { return !idle_.empty(); });
  auto conn = std::move(idle_.back());
  idle_.pop_back();
  return PooledConnection(*this, std::move(conn));
}

void Database::release(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  available_.notify_one();
}

} // namespace zqr::server::db
