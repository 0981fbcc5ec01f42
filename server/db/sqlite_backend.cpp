// The SQLite engine: one file in WAL mode, the service's default.
#include "db/backend.hpp"
#include "db/database.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace zqr::server::db {
namespace {

// Masks an extended result code down to its primary one before choosing: SQLITE_BUSY_SNAPSHOT is
// 517, and 517 & 0xff gives 5, which is SQLITE_BUSY.
Failure failureOf(sqlite3 *db, int rc) {
  switch (rc & 0xff) {
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return Failure::Unavailable; // another writer held the lock past the busy timeout
  case SQLITE_FULL:
    return Failure::StorageFull;
  case SQLITE_IOERR: {
    // The I/O code does not tell a full disk from a broken one, so the system error kept by the
    // connection decides. Without a connection it counts as 0 and ends as Other.
    int err = db ? sqlite3_system_errno(db) : 0;
    return err == ENOSPC || err == EDQUOT ? Failure::StorageFull : Failure::Other;
  }
  default:
    return Failure::Other;
  }
}
// Applies twice in begin(): first to the wait for the writers' mutex, then to SQLite's own busy
// handler, so a write may wait about 20 seconds before it fails.
constexpr int kBusyTimeoutMs = 10000;

// Reads the message from the connection, so call it before another call on that connection
// replaces the error. The constraint flag also uses the masked code: a unique violation, 2067,
// masks to 19.
[[noreturn]] void raise(sqlite3 *db, int rc, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw DbError(message, rc, (rc & 0xff) == SQLITE_CONSTRAINT, failureOf(db, rc));
}

// Accepts SQLITE_OK alone, so it does not suit sqlite3_step, which reports success as SQLITE_ROW
// or SQLITE_DONE.
void check(sqlite3 *db, int rc, std::string_view what) {
  if (rc != SQLITE_OK) raise(db, rc, what);
}

// Owns its statement but borrows the connection. It must be gone before the backend is, because
// sqlite3_close refuses to close a connection that still has unfinalized statements.
class SqliteCursor final : public Cursor {
public:
  SqliteCursor(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }

  void bindText(int index, std::string_view text) override {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need
    // not live until step().
    check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
          "bind text");
  }
  void bindInt(int index, std::int64_t value) override {
    check(db_, sqlite3_bind_int64(stmt_, index, value), "bind integer");
  }
  void bindNull(int index) override { check(db_, sqlite3_bind_null(stmt_, index), "bind null"); }
  void bindBlob(int index, const std::vector<std::uint8_t> &blob) override {
    check(db_, sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT),
          "bind blob");
  }
  bool step() override {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    raise(db_, rc, "step");
  }
  void reset() override {
    // The result is ignored because sqlite3_reset repeats the error of the last step, which step()
    // has already thrown. Bindings survive a reset, hence the separate clearing.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string text(int column) const override {
    // Fetch the text before its length: the fetch may convert the value, and the byte count must
    // be that of the converted form. NULL comes back as an empty string; isNull tells the two
    // apart.
    const auto *p = sqlite3_column_text(stmt_, column);
    if (!p) return {};
    return std::string(reinterpret_cast<const char *>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::int64_t int64(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::vector<std::uint8_t> blob(int column) const override {
    const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    if (!p || n <= 0) return {};
    return std::vector<std::uint8_t>(p, p + n);
  }

  int columnCount() const override { return sqlite3_column_count(stmt_); }
  std::string columnName(int column) const override { return sqlite3_column_name(stmt_, column); }
  // Ask before text() or blob() on the same column, since SQLite leaves the reported type
  // undefined after a conversion.
  ValueKind kind(int column) const override {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return ValueKind::Null;
    case SQLITE_INTEGER:
      return ValueKind::Integer;
    case SQLITE_BLOB:
      return ValueKind::Blob;
    default:
      return ValueKind::Text; // no column holds REAL
    }
  }

private:
  sqlite3 *db_;
  sqlite3_stmt *stmt_;
};

// One connection plus a share in the mutex of its file's writers. held_ records whether this
// backend has that mutex locked, from begin() to the end of the transaction.
class SqliteBackend final : public Backend {
public:
  explicit SqliteBackend(const std::string &file) {
    // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use one
    // backend at the same time.
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string message = "open database: ";
      message += db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      // A failed open can still leave a handle, and the destructor does not run when the
      // constructor throws, so it is closed here, after its message was copied.
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError(message, rc, false, failureOf(nullptr, rc));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    std::error_code ec;
    // Different spellings of one path must lead to the same mutex. If the path cannot be resolved,
    // the given spelling serves as the key.
    auto canonical = std::filesystem::weakly_canonical(file, ec);
    writers_ = writersOf(ec ? file : canonical.string());
    exec("PRAGMA journal_mode=WAL");
    // SQLite keeps this setting per connection, not in the file, so it is made at each open.
    exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA synchronous=NORMAL");
  }
  ~SqliteBackend() override {
    // A backend dropped in the middle of a write still holds the mutex, and the other writers of
    // the file would wait until they time out.
    release();
    sqlite3_close(db_);
  }

  Dialect dialect() const override { return Dialect::Sqlite; }

  std::unique_ptr<Cursor> prepare(const std::string &sql) override {
    sqlite3_stmt *stmt = nullptr;
    // Compiles the first statement and ignores the rest of the string; SQL with several statements
    // belongs in exec().
    check(db_, sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                  nullptr),
          "prepare");
    return std::make_unique<SqliteCursor>(db_, stmt);
  }

  void exec(const std::string &sql) override {
    char *error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
      std::string message = "exec: ";
      message += error ? error : sqlite3_errstr(rc);
      sqlite3_free(error);
      throw DbError(message, rc, (rc & 0xff) == SQLITE_CONSTRAINT, failureOf(db_, rc));
    }
  }

  int changes() const override { return sqlite3_changes(db_); }

  // Takes the write lock at once, so two writers never deadlock upgrading read locks.
  void beginWrite() override { begin(); }
  void beginClaim() override { begin(); }
  // Nothing left to do: beginWrite and beginClaim both start with BEGIN IMMEDIATE, which already
  // holds the write lock.
  void takeWriteLock() override {}
  void savepoint(int depth) override { exec("SAVEPOINT zqr" + std::to_string(depth)); }
  void releaseSavepoint(int depth) override { exec("RELEASE zqr" + std::to_string(depth)); }
  void rollbackToSavepoint(int depth) override {
    std::string name = "zqr" + std::to_string(depth);
    // ROLLBACK TO undoes the work but keeps the savepoint on the stack; RELEASE then takes it off,
    // so the same depth can be used again.
    exec("ROLLBACK TO " + name + "; RELEASE " + name);
  }
  void commit() override {
    exec("COMMIT"); // a failed commit leaves the transaction open for the rollback
    // Not reached when COMMIT throws: the mutex stays held until rollback() ends the transaction
    // that is still open.
    release();
  }
  void rollback() override {
    try {
      exec("ROLLBACK");
    } catch (...) {
      // The mutex is given back even if ROLLBACK fails, for instance because SQLite had already
      // ended the transaction itself.
      release();
      throw;
    }
    release();
  }

  int schemaVersion() override {
    sqlite3_stmt *stmt = nullptr;
    check(db_, sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr), "prepare");
    int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return version;
  }

  void setSchemaVersion(int version) override { exec("PRAGMA user_version = " + std::to_string(version)); }

private:
  // Writers of this process queue on a mutex before BEGIN IMMEDIATE: SQLite's busy handler
  // would have them poll with growing sleeps (up to 100 ms), which made the slowest writes
  // wait far longer than the queue in front of them. Other processes still meet the busy
  // handler.
  void begin() {
    // The mutex must be unlocked by the thread that locked it, so a write transaction has to begin
    // and end on one thread.
    if (!writers_->try_lock_for(std::chrono::milliseconds(kBusyTimeoutMs)))
      throw DbError("begin: database is locked (writers of this process)", SQLITE_BUSY);
    held_ = true;
    try {
      exec("BEGIN IMMEDIATE");
    } catch (...) {
      release();
      throw;
    }
  }
  void release() {
    // Makes a second call harmless, as when the destructor follows a commit.
    if (!held_) return;
    held_ = false;
    writers_->unlock();
  }
  // The map holds weak pointers, so a mutex lives as long as some backend of its file, and a later
  // open makes a new one. The registry lock covers lookup and creation together; otherwise two
  // simultaneous opens could end up with different mutexes.
  static std::shared_ptr<std::timed_mutex> writersOf(const std::string &file) {
    static std::mutex registry;
    static std::map<std::string, std::weak_ptr<std::timed_mutex>> byFile;
    std::lock_guard lock(registry);
    auto &slot = byFile[file];
    auto writers = slot.lock();
    if (!writers) slot = writers = std::make_shared<std::timed_mutex>();
    return writers;
  }

  sqlite3 *db_ = nullptr;
  std::shared_ptr<std::timed_mutex> writers_;
  bool held_ = false;
};

} // namespace

std::unique_ptr<Backend> openSqlite(const std::string &file) { return std::make_unique<SqliteBackend>(file); }

} // namespace zqr::server::db
