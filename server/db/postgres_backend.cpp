// The PostgreSQL engine, through libpq: for several service instances on one database.
// Store SQL arrives with ?N placeholders (rewritten to $N); every statement is prepared
// once per connection and parameter types; byte strings travel as bytea.
#include "db/backend.hpp"
#include "db/database.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <map>

namespace zqr::server::db {
namespace {

constexpr Oid kText = 25, kInt8 = 20, kBytea = 17, kUnknown = 0;
// The one lock every writing transaction holds: writers run one at a time, as on SQLite.
// A writer scoped to some items holds it shared, plus each item's own lock (kItemLocks,
// a key each), so item writes on different items run side by side while every other
// writer still runs alone. Every writer takes the service-wide lock first and item locks
// in ascending order, and never the other way round, so writers cannot deadlock.
constexpr const char *kWriteLock = "SELECT pg_advisory_xact_lock(7236001)";
constexpr const char *kSharedWriteLock = "SELECT pg_advisory_xact_lock_shared(7236001)";
constexpr int kItemLocks = 7236002;

// ?N outside quoted text becomes $N; returns the highest N.
int rewritePlaceholders(const std::string &sql, std::string &out) {
  // Appends to out, which the caller passes empty. "a = ?2 AND b = '?1'" becomes "a = $2 AND b =
  // '?1'" and returns 2. A doubled quote inside a literal closes and reopens it, so the state
  // stays right; a ? without a digit is copied unchanged.
  int highest = 0;
  char quote = 0;
  out.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      int n = 0;
      out += '$';
      while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
        n = n * 10 + (sql[++i] - '0');
        out += sql[i];
      }
      highest = std::max(highest, n);
      continue;
    }
    out += c;
  }
  return highest;
}

bool startsWithWord(const std::string &sql, std::string_view word) {
  // Skips leading white space and ignores case in sql; word itself must be upper case.
  std::size_t i = sql.find_first_not_of(" \t\r\n");
  if (i == std::string::npos || sql.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A lost connection carries no SQLSTATE; class 08 is a connection failure, 57P0x a server
// shutting down or starting, 53300 no connection slot left, 53100 a full disk.
Failure failureOf(PGconn *conn, const std::string &sqlstate) {
  if (sqlstate.empty()) return !conn || PQstatus(conn) != CONNECTION_OK ? Failure::Unavailable : Failure::Other;
  if (sqlstate == "53100") return Failure::StorageFull;
  if (sqlstate.rfind("08", 0) == 0 || sqlstate.rfind("57P0", 0) == 0 || sqlstate == "53300")
    return Failure::Unavailable;
  return Failure::Other;
}

// A failed result as DbError; only the primary message, never the detail that may quote
// stored values.
[[noreturn]] void raise(PGconn *conn, PGresult *res, std::string_view what) {
  std::string message(what);
  message += ": ";
  const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  message += primary ? primary : PQerrorMessage(conn);
  std::string sqlstate = state ? state : "";
  if (res) PQclear(res);
  int code = sqlstate.size() == 5 ? static_cast<int>(std::strtol(sqlstate.c_str(), nullptr, 36)) : -1;
  throw DbError(message, code, sqlstate.rfind("23", 0) == 0, failureOf(conn, sqlstate));
}

// Passes a good result on to the caller, who must clear it; on failure raise clears it before
// throwing.
PGresult *checked(PGconn *conn, PGresult *res, std::string_view what) {
  auto status = PQresultStatus(res);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) raise(conn, res, what);
  return res;
}

class PostgresBackend;

class PostgresCursor final : public Cursor {
public:
  PostgresCursor(PostgresBackend &owner, const std::string &sql);
  ~PostgresCursor() override { clearResult(); }

  void bindText(int index, std::string_view text) override { set(index, std::string(text), kText, 0); }
  void bindInt(int index, std::int64_t value) override { set(index, std::to_string(value), kInt8, 0); }
  // Drops the type along with the value, so the parameter goes out as kUnknown and the server
  // infers it.
  void bindNull(int index) override {
    auto &slot = at(index);
    slot = Param{};
  }
  void bindBlob(int index, const std::vector<std::uint8_t> &blob) override {
    set(index, std::string(blob.begin(), blob.end()), kBytea, 1);
  }
  bool step() override;
  void reset() override {
    clearResult();
    for (auto &p : params_) p = Param{};
  }
  bool isNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  std::string text(int column) const override {
    // Results arrive in text format, where bytea is written as hex; decoding it here gives the
    // stored bytes and not their hex spelling.
    if (PQftype(result_, column) == kBytea) {
      auto bytes = blob(column);
      return std::string(bytes.begin(), bytes.end());
    }
    return std::string(PQgetvalue(result_, row_, column), static_cast<std::size_t>(PQgetlength(result_, row_, column)));
  }
  std::int64_t int64(int column) const override {
    const char *v = PQgetvalue(result_, row_, column);
    // NULL reads as 0, so a caller that must tell the two apart asks isNull first.
    if (PQgetisnull(result_, row_, column)) return 0;
    if (v[0] == 't' && v[1] == 0) return 1; // booleans of comparisons
    if (v[0] == 'f' && v[1] == 0) return 0;
    return std::strtoll(v, nullptr, 10);
  }
  std::vector<std::uint8_t> blob(int column) const override {
    const char *v = PQgetvalue(result_, row_, column);
    auto n = static_cast<std::size_t>(PQgetlength(result_, row_, column));
    if (PQftype(result_, column) != kBytea) return std::vector<std::uint8_t>(v, v + n);
    std::vector<std::uint8_t> out;
    // Skips the leading "\x" and takes two digits per byte: "\x4a6f" has length 6 and gives the
    // two bytes 4a and 6f. A NULL has length 0 and gives an empty vector.
    if (n < 2) return out;
    out.reserve((n - 2) / 2);
    for (std::size_t i = 2; i + 1 < n; i += 2)
      out.push_back(static_cast<std::uint8_t>(hexDigit(v[i]) << 4 | hexDigit(v[i + 1])));
    return out;
  }

  int columnCount() const override { return PQnfields(result_); }
  std::string columnName(int column) const override { return PQfname(result_, column); }
  ValueKind kind(int column) const override {
    if (PQgetisnull(result_, row_, column)) return ValueKind::Null;
    switch (PQftype(result_, column)) {
    case kInt8:
    case 16: // bool
    case 21: // int2
    case 23: // int4
      return ValueKind::Integer;
    case kBytea:
      return ValueKind::Blob;
    default:
      return ValueKind::Text;
    }
  }

private:
  struct Param {
    std::optional<std::string> value;
    Oid type = kUnknown;
    int format = 0;
  };
  Param &at(int index) {
    // Indexes start at 1, as in ?1, and map to params_[index - 1].
    if (index < 1) throw DbError("bind: no parameter " + std::to_string(index), 0);
    if (static_cast<std::size_t>(index) > params_.size()) params_.resize(static_cast<std::size_t>(index));
    return params_[static_cast<std::size_t>(index - 1)];
  }
  void set(int index, std::string value, Oid type, int format) { at(index) = Param{std::move(value), type, format}; }
  void clearResult() {
    if (result_) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
  }
  void execute();
  const std::string &preparedFor(const std::vector<Oid> &types);

  PostgresBackend &owner_;
  std::string sql_;
  bool writes_;
  bool keyedOnly_;
  std::vector<Param> params_;
  std::map<std::vector<Oid>, std::string> prepared_;
  long generation_ = -1;
  PGresult *result_ = nullptr;
  int row_ = -1;
};

class PostgresBackend final : public Backend {
public:
  explicit PostgresBackend(const std::string &url) {
    const char *password = std::getenv("ZENTROVALE_DATABASE_PASSWORD");
    // A database that does not answer fails the request in seconds rather than holding it
    // (the URL's own connect_timeout, coming later, wins).
    const char *keys[] = {"connect_timeout", "dbname", password ? "password" : nullptr, nullptr};
    const char *values[] = {"5", url.c_str(), password, nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string message = "open database: ";
      message += conn_ ? PQerrorMessage(conn_) : "out of memory";
      if (conn_) PQfinish(conn_);
      conn_ = nullptr;
      throw DbError(message, -1, false, Failure::Unavailable);
    }
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
  }
  ~PostgresBackend() override {
    if (conn_) PQfinish(conn_);
  }

  Dialect dialect() const override { return Dialect::Postgres; }
  std::unique_ptr<Cursor> prepare(const std::string &sql) override {
    return std::make_unique<PostgresCursor>(*this, sql);
  }
  void exec(const std::string &sql) override {
    reconnectIfLost();
    PQclear(checked(conn_, PQexec(conn_, sql.c_str()), "exec"));
  }
  int changes() const override { return changes_; }
  // (Also a write outside a transaction: always alone, whatever the scope.)
  void beginWrite() override {
    exec(std::string("BEGIN; ") + kWriteLock);
    locks_.assign(1, true);
  }
  void setWriteScope(const std::vector<std::string> &keys) override {
    scope_.clear();
    for (const auto &key : keys) {
      // FNV-1a folded to 31 bits: two items sharing a lock only wait for each other.
      std::uint64_t h = 1469598103934665603ULL;
      for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
      scope_.push_back(static_cast<std::int32_t>((h ^ (h >> 32)) & 0x7fffffff));
    }
    std::sort(scope_.begin(), scope_.end());
    scope_.erase(std::unique(scope_.begin(), scope_.end()), scope_.end());
  }
  void beginClaim() override {
    exec("BEGIN");
    locks_.assign(1, false);
  }
  void takeWriteLock() override {
    if (holdsWriteLock()) return;
    if (scope_.empty()) {
      exec(kWriteLock);
    } else {
      std::string sql = kSharedWriteLock;
      for (auto key : scope_)
        sql += "; SELECT pg_advisory_xact_lock(" + std::to_string(kItemLocks) + ", " + std::to_string(key) + ")";
      exec(sql);
    }
    if (locks_.empty()) locks_.push_back(true); // a transaction begun by a plain BEGIN
    else locks_.back() = true;
  }
  void savepoint(int depth) override {
    exec("SAVEPOINT zqr" + std::to_string(depth));
    locks_.push_back(holdsWriteLock());
  }
  void releaseSavepoint(int depth) override {
    exec("RELEASE SAVEPOINT zqr" + std::to_string(depth));
    bool held = holdsWriteLock();
    locks_.pop_back();
    if (!locks_.empty()) locks_.back() = locks_.back() || held;
  }
  void rollbackToSavepoint(int depth) override {
    std::string name = "zqr" + std::to_string(depth);
    if (!locks_.empty()) locks_.pop_back();
    exec("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name);
  }
  void commit() override {
    locks_.clear();
    exec("COMMIT");
  }
  void rollback() override {
    locks_.clear();
    exec("ROLLBACK");
  }
  // Whether the open transaction holds the writers' lock (locks taken inside a savepoint
  // that was rolled back count as gone: the lock manager lets them go with it).
  bool holdsWriteLock() const {
    for (bool held : locks_)
      if (held) return true;
    return false;
  }

  int schemaVersion() override {
    exec("CREATE TABLE IF NOT EXISTS zqr_schema (version BIGINT NOT NULL)");
    PGresult *res = checked(conn_, PQexec(conn_, "SELECT version FROM zqr_schema"), "schema version");
    // An empty table means no step has run yet: version 0.
    int version = PQntuples(res) > 0 ? std::atoi(PQgetvalue(res, 0, 0)) : 0;
    PQclear(res);
    return version;
  }
  void setSchemaVersion(int version) override {
    exec("DELETE FROM zqr_schema; INSERT INTO zqr_schema (version) VALUES (" + std::to_string(version) + ")");
  }

  PGconn *conn() { return conn_; }
  long generation() const { return generation_; }
  void setChanges(int n) { changes_ = n; }
  bool inTransaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

  // A database restart drops every connection: the next use opens it again (and its
  // statements are prepared afresh).
  void reconnectIfLost() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    ++generation_;
    if (PQstatus(conn_) != CONNECTION_OK)
      throw DbError(std::string("reconnect: ") + PQerrorMessage(conn_), -1, false, Failure::Unavailable);
  }

private:
  PGconn *conn_ = nullptr;
  int changes_ = 0;
  long generation_ = 0;
  // Per open transaction level (outermost first): whether that level took the writers' lock.
  std::vector<bool> locks_;
  std::vector<std::int32_t> scope_;
};

PostgresCursor::PostgresCursor(PostgresBackend &owner, const std::string &sql)
    : owner_(owner), writes_(startsWithWord(sql, "INSERT") || startsWithWord(sql, "UPDATE") ||
                             startsWithWord(sql, "DELETE")),
      keyedOnly_(startsWithWord(sql, "INSERT INTO IDEMPOTENCY ") || startsWithWord(sql, "UPDATE IDEMPOTENCY ") ||
                 startsWithWord(sql, "DELETE FROM IDEMPOTENCY ") ||
                 // A new attachment object's rows conflict with no one's until a file row names it.
                 startsWithWord(sql, "INSERT INTO FILE_OBJECTS ") || startsWithWord(sql, "INSERT INTO FILE_CHUNKS ")) {
  params_.resize(static_cast<std::size_t>(rewritePlaceholders(sql, sql_)));
}

// Returns the server-side name for this SQL with these parameter types, preparing it on first use.
// A text and an integer give the key {25, 20}; with the integer NULL the key is {25, 0} and gets a
// statement of its own.
const std::string &PostgresCursor::preparedFor(const std::vector<Oid> &types) {
  if (generation_ != owner_.generation()) {
    prepared_.clear();
    generation_ = owner_.generation();
  }
  auto it = prepared_.find(types);
  if (it != prepared_.end()) return it->second;
  // Names must differ among the cursors that share a connection; one counter for the process
  // ensures that.
  static std::atomic<unsigned long> counter{0};
  std::string name = "zqr" + std::to_string(++counter);
  PQclear(checked(owner_.conn(),
                  PQprepare(owner_.conn(), name.c_str(), sql_.c_str(), static_cast<int>(types.size()), types.data()),
                  "prepare"));
  return prepared_.emplace(types, std::move(name)).first->second;
}

void PostgresCursor::execute() {
  owner_.reconnectIfLost();
  std::vector<Oid> types;
  std::vector<const char *> values;
  std::vector<int> lengths, formats;
  for (const auto &p : params_) {
    types.push_back(p.value ? p.type : kUnknown);
    values.push_back(p.value ? p.value->data() : nullptr);
    lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
    formats.push_back(p.format);
  }
  const std::string &name = preparedFor(types);
  // A write outside a transaction waits for the writers' lock like any transaction; so
  // does a plain write inside one opened with only row locks (an idempotent request's),
  // except on the idempotency table, whose key already keeps same-key claims apart.
  bool own = writes_ && !owner_.inTransaction();
  if (own) owner_.beginWrite();
  else if (writes_ && !keyedOnly_) owner_.takeWriteLock();
  PGresult *res = PQexecPrepared(owner_.conn(), name.c_str(), static_cast<int>(values.size()), values.data(),
                                 lengths.data(), formats.data(), 0);
  auto status = PQresultStatus(res);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    if (own) PQclear(PQexec(owner_.conn(), "ROLLBACK"));
    raise(owner_.conn(), res, "step");
  }
  result_ = res;
  if (own) owner_.commit(); // on failure the result goes with the next reset
  owner_.setChanges(std::atoi(PQcmdTuples(res)));
}

bool PostgresCursor::step() {
  // Runs once per use: after the last row result_ is still set, so more calls return false until
  // reset. With two rows row_ goes from -1 to 0 and 1; a plain INSERT has no rows and returns
  // false at once, though it has run.
  if (!result_) execute();
  if (row_ + 1 >= PQntuples(result_)) return false;
  ++row_;
  return true;
}

} // namespace

std::unique_ptr<Backend> openPostgres(const std::string &url) { return std::make_unique<PostgresBackend>(url); }

} // namespace zqr::server::db
