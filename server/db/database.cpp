#include "db/database.hpp"

#include "db/migrations.hpp"

#include <chrono>

namespace zqr::server::db {

namespace {
std::unique_ptr<Backend> openBackend(const Location &where) {
  if (!where.postgresUrl.empty()) return openPostgres(where.postgresUrl);
  return openSqlite(where.file.string());
}
} // namespace

Connection::Connection(const std::filesystem::path &file) : backend_(openSqlite(file.string())) {}

Connection::Connection(const Location &where) : backend_(openBackend(where)) {}

Connection::~Connection() {
  // Statements go before the connection they belong to.
  cache_.clear();
  backend_.reset();
}

Statement Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    auto cursor = backend_->prepare(key);
    it = cache_.emplace(std::move(key), std::move(cursor)).first;
  }
  return Statement(it->second.get());
}

Stats &stats() {
  static Stats all;
  return all;
}

namespace {
std::uint64_t nanosSince(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}
} // namespace

Transaction::Transaction(Connection &conn) : conn_(conn) {
  auto start = std::chrono::steady_clock::now();
  conn_.backend().beginWrite();
  ++stats().writeTransactions;
  stats().lockWaitNanos += nanosSince(start);
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      conn_.exec("ROLLBACK");
    } catch (...) {
      // Nothing more can be done; both engines end the transaction on a failed rollback.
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

Database::Database(const Location &where, std::size_t poolSize) : where_(where) {
  auto first = std::make_unique<Connection>(where_);
  applyMigrations(*first);
  idle_.push_back(std::move(first));
  for (std::size_t i = 1; i < poolSize; ++i) idle_.push_back(std::make_unique<Connection>(where_));
}

PooledConnection Database::acquire() {
  std::unique_lock lock(mutex_);
  if (idle_.empty()) {
    auto start = std::chrono::steady_clock::now();
    available_.wait(lock, [&] { return !idle_.empty(); });
    ++stats().poolWaits;
    stats().poolWaitNanos += nanosSince(start);
  }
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
