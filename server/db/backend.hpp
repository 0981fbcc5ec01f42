#pragma once
// What each database engine implements under db::Connection: prepared statements with
// bound values, plain SQL text, write transactions and the schema version mark.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zqr::server::db {

enum class Dialect { Sqlite, Postgres };

// What one value of a result row is, for code that copies rows it does not know (backups).
enum class ValueKind { Null, Integer, Text, Blob };

// One prepared statement of one connection. Cached by its connection and lent to one
// Statement at a time; reset() readies it for the next borrower.
class Cursor {
public:
  virtual ~Cursor() = default;
  virtual void bindText(int index, std::string_view text) = 0;
  virtual void bindInt(int index, std::int64_t value) = 0;
  virtual void bindNull(int index) = 0;
  virtual void bindBlob(int index, const std::vector<std::uint8_t> &blob) = 0;
  virtual bool step() = 0;
  virtual void reset() = 0;
  virtual bool isNull(int column) const = 0;
  virtual std::string text(int column) const = 0;
  virtual std::int64_t int64(int column) const = 0;
  virtual std::vector<std::uint8_t> blob(int column) const = 0;
  virtual int columnCount() const = 0;
  virtual std::string columnName(int column) const = 0;
  virtual ValueKind kind(int column) const = 0;
};

class Backend {
public:
  virtual ~Backend() = default;
  virtual Dialect dialect() const = 0;
  // A new prepared statement for SQL written with ?1, ?2, ... placeholders.
  virtual std::unique_ptr<Cursor> prepare(const std::string &sql) = 0;
  virtual void exec(const std::string &sql) = 0;
  virtual int changes() const = 0;
  // Starts a transaction that no other writer, in this process or another, runs beside.
  virtual void beginWrite() = 0;
  // Starts a transaction that holds only the row locks of what it writes (SQLite has a
  // single writer anyway and takes its lock at once); takeWriteLock() later adds the
  // writers' lock when the transaction turns to ordinary store writes.
  virtual void beginClaim() = 0;
  virtual void takeWriteLock() = 0;
  // Narrows the writers' lock of later transactions to these keys (item ids): writers with
  // other keys run beside them; writers without a scope still run alone. Empty: alone.
  // SQLite keeps its single writer.
  virtual void setWriteScope(const std::vector<std::string> &keys) { (void)keys; }
  // Savepoints inside a transaction; the engine notes what a rollback to one undoes.
  virtual void savepoint(int depth) = 0;
  virtual void releaseSavepoint(int depth) = 0;
  virtual void rollbackToSavepoint(int depth) = 0;
  // Ends the transaction; either way the writers' lock goes with it.
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual int schemaVersion() = 0;
  // Inside the migration's transaction.
  virtual void setSchemaVersion(int version) = 0;
};

} // namespace zqr::server::db

namespace zqr::server::db {

std::unique_ptr<Backend> openSqlite(const std::string &file);
// `url` is a libpq connection URL; ZENTROVALE_DATABASE_PASSWORD, when set, is its password.
std::unique_ptr<Backend> openPostgres(const std::string &url);

} // namespace zqr::server::db
