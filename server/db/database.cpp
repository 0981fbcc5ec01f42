/*
 * Lends database connections from a fixed pool and runs nested transactions on them. A borrowed
 * connection hands out prepared statements from its own cache and returns to the pool when its
 * PooledConnection ends. The connection's depth_ is shared with Transaction: depth 1 is a real
 * transaction, deeper levels are savepoints. Effects queued through afterCommit wait in the
 * connection until the commit at depth 1, and a rollback cuts the queue back to the length it had
 * when that level began.
 */
#include "db/database.hpp"

#include "db/migrations.hpp"

#include <chrono>
#include <cstdio>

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
  // The map owns the cursor through a unique_ptr, so this raw pointer stays valid when the map
  // rehashes. Two live statements with the same SQL text share one cursor, so finish one before
  // preparing the other.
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

void Connection::afterCommit(std::function<void()> effect) {
  if (depth_ == 0) {
    effect();
    return;
  }
  afterCommit_.push_back(std::move(effect));
}

void Connection::runAfterCommit() {
  auto effects = std::move(afterCommit_);
  afterCommit_.clear();
  for (auto &effect : effects) {
    try {
      effect();
    } catch (const std::exception &e) {
      // The change is committed and answered; what follows it cannot undo that.
      std::fprintf(stderr, "after commit: %s\n", e.what());
    }
  }
}

Transaction::Transaction(Connection &conn, Lock lock)
    : conn_(conn), depth_(conn.depth_ + 1), effects_(conn.afterCommit_.size()) {
  auto &backend = conn_.backend();
  if (depth_ == 1) {
    auto start = std::chrono::steady_clock::now();
    backend.beginClaim();
    try {
      if (lock == Lock::Writers) backend.takeWriteLock();
    } catch (...) {
      // A throwing constructor gets no destructor call, so the open transaction is ended here;
      // conn_.depth_ has not been raised yet and needs no undo.
      backend.rollback();
      throw;
    }
    ++stats().writeTransactions;
    stats().lockWaitNanos += nanosSince(start);
  } else {
    backend.savepoint(depth_);
    try {
      if (lock == Lock::Writers) backend.takeWriteLock();
    } catch (...) {
      backend.rollbackToSavepoint(depth_);
      throw;
    }
  }
  conn_.depth_ = depth_;
}

Transaction::~Transaction() {
  if (done_) return;
  conn_.depth_ = depth_ - 1;
  // Drops what this level and those nested in it queued: with 2 effects waiting at the start and 3
  // now, effects_ is 2 and the last one goes.
  conn_.afterCommit_.resize(effects_);
  try {
    if (depth_ == 1) conn_.backend().rollback();
    else conn_.backend().rollbackToSavepoint(depth_);
  } catch (...) {
    // Nothing more can be done; both engines end the transaction on a failed rollback.
  }
}

void Transaction::commit() {
  if (depth_ == 1) {
    conn_.backend().commit();
    done_ = true;
    // Reset before the effects run, so one that opens a transaction starts at depth 1 and not as a
    // savepoint of a finished one.
    conn_.depth_ = 0;
    conn_.runAfterCommit();
    return;
  }
  conn_.backend().releaseSavepoint(depth_);
  done_ = true;
  conn_.depth_ = depth_ - 1;
}

PooledConnection::PooledConnection(Database &owner, std::unique_ptr<Connection> conn)
    : owner_(&owner), conn_(std::move(conn)) {}

PooledConnection::~PooledConnection() {
  // A moved-from object holds null here and gives nothing back.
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
