/*
 * Writes the whole database and the attachment files of the data folder into one file of JSON
 * lines, and checks or loads such a file. make takes a snapshot and has attempt write a header,
 * each table's rows, the folder objects in base64 pieces, a manifest and a closing digest.
 * readBackup is the single parser: verify runs it with no callbacks, restore runs it once to check
 * and again to insert. The line shapes made by attempt and writeTable must therefore change
 * together with readBackup.
 */
#include "backup.hpp"

#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "files/attachments.hpp"
#include "support/encoding.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace zqr::server::backup {

namespace {

using Json = nlohmann::json;

constexpr const char *kFormat = "zentrovale-backup";
constexpr int kFormatVersion = 1;
// A multiple of 3, so a full piece becomes 262144 base64 characters with no padding.
constexpr std::size_t kObjectPiece = 192 * 1024; // bytes per chunk line of an object
constexpr int kRowsPerPage = 1000;               // PostgreSQL rows read per statement

// Columns that hold envelopes the clients made ({v: 1, n, c}).
bool holdsEnvelope(const std::string &column) {
  return column.rfind("enc_", 0) == 0 || column == "priv_bundle" || column == "prefs_blob" || column == "payload";
}

bool isEnvelope(const std::string &text) {
  // With exceptions turned off, unparsable text gives a discarded value, which is not an object
  // and so fails the next test.
  auto j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("v") || j["v"] != 1) return false;
  for (const char *field : {"n", "c"}) {
    // Only the shape is checked: both fields must be strings that decode as base64. Nothing is
    // decrypted here.
    if (!j.contains(field) || !j[field].is_string() || !support::decodeBase64(j[field].get<std::string>())) return false;
  }
  return true;
}

// Reads exactly 32 bytes, high half first, into 64 lowercase characters: byte 0xA7 becomes "a7".
// Digests are compared as text, so the letter case matters.
std::string hex(const unsigned char *digest) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

class Sha256 {
public:
  Sha256() { crypto_hash_sha256_init(&state_); }
  void add(std::string_view data) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char *>(data.data()), data.size());
  }
  // Finalising uses up the hash state, so this comes last; each object gets a new Sha256 for its
  // own digest.
  std::string finish() {
    unsigned char digest[32];
    crypto_hash_sha256_final(&state_, digest);
    return hex(digest);
  }

private:
  crypto_hash_sha256_state state_;
};

// Table and column names cannot be bound as parameters and are joined into SQL text, and on
// restore they come from the file. The whole name must match: "file_chunks" passes, "Files" or "a
// b" throws.
void checkIdentifier(const std::string &name) {
  static const std::regex plain("[a-z_][a-z0-9_]*");
  if (!std::regex_match(name, plain)) throw std::runtime_error("unexpected table or column name: " + name);
}

// A blob becomes {"b": base64}, which keeps it apart from a text column that happens to hold
// base64. The row callback in restore turns each form back.
Json valueOf(const db::Statement &st, int column) {
  switch (st.kind(column)) {
  case db::ValueKind::Null:
    return nullptr;
  case db::ValueKind::Integer:
    return st.int64(column);
  case db::ValueKind::Blob: {
    auto bytes = st.blob(column);
    return Json{{"b", crypto::toBase64(bytes)}};
  }
  case db::ValueKind::Text:
    break;
  }
  return st.text(column);
}

// The file being written: every line also goes into the running digest.
class Writer {
public:
  explicit Writer(const std::filesystem::path &path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }
  // dump escapes line breaks inside strings, so one value stays on one line, which Reader's
  // getline depends on. Text that is not valid UTF-8 makes dump throw, which ends the backup.
  void line(const Json &j) { raw(j.dump() + "\n"); }
  void finish() {
    // Written straight to the stream and not through raw, since the digest cannot cover its own
    // line.
    out_ << Json{{"sha256", digest_.finish()}}.dump() << "\n";
    out_.flush();
    // A failed write leaves the stream in its failed state, so this one test after the flush also
    // catches errors from earlier lines, such as a full disk.
    if (!out_) throw std::runtime_error("the backup could not be written completely");
  }

private:
  void raw(const std::string &text) {
    digest_.add(text);
    out_ << text;
  }
  std::ofstream out_;
  Sha256 digest_;
};

// PostgreSQL's zqr_schema is left out because the version it holds travels in the header, read by
// schemaOf. Restoring it as a table would overwrite the target's own record.
std::vector<std::string> tablesOf(db::Connection &conn) {
  std::vector<std::string> out;
  // Creation order: a table refers only to tables made before it, so rows load in this order.
  const char *sql = conn.dialect() == db::Dialect::Sqlite
                        ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid"
                        : "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                          "WHERE c.relkind = 'r' AND n.nspname = current_schema() AND c.relname <> 'zqr_schema' "
                          "ORDER BY c.oid";
  auto st = conn.query(sql);
  while (st.step()) out.push_back(st.text(0));
  return out;
}

int schemaOf(db::Connection &conn) {
  if (conn.dialect() == db::Dialect::Sqlite) return conn.backend().schemaVersion();
  auto st = conn.query("SELECT version FROM zqr_schema");
  return st.step() ? static_cast<int>(st.int64(0)) : 0;
}

// Writes one table's rows; calls `onRow` with each row's values by column name.
std::int64_t writeTable(db::Connection &conn, const std::string &table, Writer &out,
                        const std::function<void(const std::vector<std::string> &, const Json &)> &onRow) {
  checkIdentifier(table);
  std::int64_t count = 0;
  std::vector<std::string> columns;
  // Shared by both dialects. `first` is the first real column: 0 for SQLite, 1 for PostgreSQL,
  // whose column 0 is the added ctid. The table's header line waits for the first row, because the
  // column names come from the running statement.
  auto emit = [&](const db::Statement &st, int first) {
    if (columns.empty()) {
      for (int c = first; c < st.columnCount(); ++c) columns.push_back(st.columnName(c));
      out.line({{"table", table}, {"columns", columns}});
    }
    Json row = Json::array();
    for (int c = first; c < st.columnCount(); ++c) row.push_back(valueOf(st, c));
    onRow(columns, row);
    out.line(row);
    ++count;
  };
  if (conn.dialect() == db::Dialect::Sqlite) {
    auto st = conn.query("SELECT * FROM " + table);
    while (st.step()) emit(st, 0);
  } else {
    // Pages in physical order inside the one snapshot, so no table is held whole in memory.
    std::string after = "(0,0)";
    // Each page starts after the last ctid of the one before. Row positions within a page count
    // from 1, so the starting value "(0,0)" lies before any row.
    for (;;) {
      auto st = conn.query("SELECT ctid::text AS zqr_ctid, * FROM " + table +
                               " WHERE ctid > ?1::tid ORDER BY ctid LIMIT " + std::to_string(kRowsPerPage),
                           after);
      int n = 0;
      while (st.step()) {
        after = st.text(0);
        emit(st, 1);
        ++n;
      }
      // A short page is the last one: 2500 rows read as 1000, 1000 and 500. Exactly 2000 rows cost
      // a third, empty page.
      if (n < kRowsPerPage) break;
    }
  }
  if (columns.empty()) {
    // An empty table still names its columns, so a restore can tell it apart from a missing one.
    auto st = conn.query("SELECT * FROM " + table + " WHERE 1 = 0");
    st.step();
    for (int c = 0; c < st.columnCount(); ++c) columns.push_back(st.columnName(c));
    out.line({{"table", table}, {"columns", columns}});
  }
  // readBackup counts the rows itself and refuses the table if this number differs.
  out.line({{"end", table}, {"rows", count}});
  return count;
}

struct FolderObject {
  std::string name;
};

// One attempt at a backup; false when an attachment named by the snapshot was removed
// before it could be read (a file deleted meanwhile): the caller starts again.
bool attempt(const Config &config, db::Connection &conn, const std::filesystem::path &temp, Summary &summary) {
  // Opening truncates the file, so a repeated attempt starts from nothing; the summary is reset
  // for the same reason, as the object totals are added up.
  Writer out(temp);
  summary = Summary{};
  summary.schema = schemaOf(conn);
  out.line({{"format", kFormat},
            {"version", kFormatVersion},
            {"schema", summary.schema},
            {"engine", conn.dialect() == db::Dialect::Sqlite ? "sqlite" : "postgresql"},
            {"createdAt", nowMs()}});
  std::vector<std::string> folderObjects;
  for (const auto &table : tablesOf(conn)) {
    // While the files table is written, the callback notes which attachments have their bytes in
    // the folder, so that they can be appended after the tables.
    summary.rows[table] = writeTable(conn, table, out, [&](const std::vector<std::string> &columns, const Json &row) {
      if (table != "files") return;
      std::string id, blob, storage;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        // A NULL is skipped and leaves its variable empty, which the choice of object name below
        // relies on.
        if (!row[i].is_string()) continue;
        if (columns[i] == "id") id = row[i];
        if (columns[i] == "blob") blob = row[i];
        if (columns[i] == "storage") storage = row[i];
      }
      // The bytes lie under `blob` when it is set, otherwise under the row's id: id "f1" with a
      // NULL blob gives "f1", with blob "b7" it gives "b7". readBackup repeats this rule when it
      // looks for missing objects.
      if (storage != "database") folderObjects.push_back(blob.empty() ? id : blob);
    });
  }
  files::FileStore folder(config.dataDir / "files");
  Json digests = Json::object();
  for (const auto &name : folderObjects) {
    // The folder is live and not part of the database snapshot, so a file named by a row may
    // already be gone. That is a reason to start again, not an error.
    std::ifstream in(folder.pathOf(name), std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    auto size = std::filesystem::file_size(folder.pathOf(name), ec);
    if (ec) return false;
    out.line({{"object", name}, {"size", size}});
    Sha256 digest;
    std::string piece(kObjectPiece, '\0');
    std::uint64_t total = 0;
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      auto n = static_cast<std::size_t>(in.gcount());
      // A file whose size is an exact multiple of the piece leaves the stream good after its last
      // full read; the next read yields 0 bytes and ends here. An empty file gets no piece lines
      // at all.
      if (n == 0) break;
      std::string_view chunk(piece.data(), n);
      digest.add(chunk);
      total += n;
      out.line(crypto::toBase64(crypto::textBytes(chunk)));
    }
    // The size line is already written, so a file that grew or shrank since then would contradict
    // it; the attempt is given up.
    if (total != size) return false;
    std::string sha = digest.finish();
    out.line({{"objectEnd", name}, {"sha256", sha}});
    digests[name] = sha;
    ++summary.objects;
    summary.objectBytes += static_cast<std::int64_t>(size);
  }
  // Repeats the totals and every object digest, so readBackup can tell a missing table or object
  // from one that was never there.
  out.line({{"manifest",
             {{"schema", summary.schema},
              {"tables", summary.rows},
              {"objects", summary.objects},
              {"objectBytes", summary.objectBytes},
              {"objectDigests", digests}}}});
  out.finish();
  return true;
}

// A private copy of the SQLite database, made page by page while writers go on.
void copySqlite(const std::filesystem::path &from, const std::filesystem::path &to) {
  sqlite3 *src = nullptr, *dst = nullptr;
  // SQLite can hand back a handle even when opening fails, and closing a null one does nothing, so
  // this serves whichever of the two opens failed.
  auto closeBoth = [&] {
    sqlite3_close(src);
    sqlite3_close(dst);
  };
  if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    closeBoth();
    throw std::runtime_error("cannot open the database to copy it");
  }
  sqlite3_busy_timeout(src, 10000);
  sqlite3_backup *copy = sqlite3_backup_init(dst, "main", src, "main");
  if (!copy) {
    // The message belongs to the dst connection, where a failed init leaves its error, so it is
    // copied before that connection closes.
    std::string message = sqlite3_errmsg(dst);
    closeBoth();
    throw std::runtime_error("cannot copy the database: " + message);
  }
  int rc = SQLITE_OK;
  // All pages in one step: the copy is one snapshot, whatever writers do meanwhile.
  do {
    // -1 asks for all remaining pages. SQLITE_DONE or a real error ends the loop; a lock held by
    // someone else is waited out and tried again.
    rc = sqlite3_backup_step(copy, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  // The copy must be finished before the connections close, because SQLite refuses to close one
  // with a backup still open. The later message needs only the code in rc.
  sqlite3_backup_finish(copy);
  closeBoth();
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("copying the database failed: ") + sqlite3_errstr(rc));
}

// Reads a backup line by line, keeping the digest of all but the last line.
class Reader {
public:
  explicit Reader(const std::filesystem::path &path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot read " + path.string());
  }
  // The next line as JSON; nothing at the end of the file.
  std::optional<Json> next() {
    if (!std::getline(in_, line_)) return std::nullopt;
    ++number_;
    Json j = Json::parse(line_, nullptr, false);
    if (j.is_discarded()) fail("is not JSON");
    // The size test tells the closing digest from an "objectEnd" line, which also has a sha256.
    // After a match it reads on: the end of the file gives nothing, while a further ordinary line
    // is refused below.
    if (j.is_object() && j.contains("sha256") && j.size() == 1) {
      if (j["sha256"] != digest_.finish()) fail("does not match: the file was changed or damaged");
      sealed_ = true;
      return next();
    }
    if (sealed_) fail("follows the final digest");
    // getline drops the line break that Writer hashed, so it is added back; without it the digests
    // would never agree.
    digest_.add(line_);
    digest_.add("\n");
    return j;
  }
  bool sealed() const { return sealed_; }
  // number_ is the line read last, so call this before reading another or the message names the
  // wrong line.
  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error("backup line " + std::to_string(number_) + " " + what);
  }

private:
  std::ifstream in_;
  std::string line_;
  Sha256 digest_;
  std::int64_t number_ = 0;
  bool sealed_ = false;
};

// What a pass over the backup hands on: each table's columns and rows, each object's bytes.
struct Visitor {
  std::function<void(const std::string &table, const std::vector<std::string> &columns)> table;
  std::function<void(const Json &row)> row;
  std::function<void(const std::string &name, const std::string &bytes)> object;
};

// A small state machine over the lines. `table` is the open table, or empty between tables; rows
// are accepted only while it is set. Checks that need the whole file, such as the manifest and the
// attachments, wait until after the loop.
Summary readBackup(const std::filesystem::path &file, const Visitor &visit) {
  Reader in(file);
  auto header = in.next();
  if (!header || !header->is_object() || header->value("format", "") != kFormat)
    throw std::runtime_error("this is not a Zentrovale backup");
  if (header->value("version", 0) != kFormatVersion) in.fail("is a backup format this program does not read");
  Summary seen;
  seen.schema = header->value("schema", 0);
  std::optional<Json> manifest;
  std::string table;
  std::vector<std::string> columns;
  std::vector<bool> envelopes;
  std::int64_t rows = 0;
  std::set<std::string> folderNames, databaseNames, objectNames;
  std::vector<std::pair<std::string, std::string>> fileRows; // stored object, storage
  int idColumn = -1, blobColumn = -1, storageColumn = -1, objectColumn = -1;
  Json digests = Json::object();
  while (auto j = in.next()) {
    // Only the closing digest may come after the manifest, and Reader takes that line itself.
    if (manifest) in.fail("follows the manifest");
    if (j->is_object() && j->contains("table")) {
      if (!table.empty()) in.fail("starts a table inside another");
      table = j->at("table").get<std::string>();
      checkIdentifier(table);
      columns = j->at("columns").get<std::vector<std::string>>();
      envelopes.assign(columns.size(), false);
      // Back to -1 for each table, so a table without these columns does not use positions from
      // the one before.
      idColumn = blobColumn = storageColumn = objectColumn = -1;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        checkIdentifier(columns[i]);
        envelopes[i] = holdsEnvelope(columns[i]);
        if (columns[i] == "id") idColumn = static_cast<int>(i);
        if (columns[i] == "blob") blobColumn = static_cast<int>(i);
        if (columns[i] == "storage") storageColumn = static_cast<int>(i);
        if (columns[i] == "object") objectColumn = static_cast<int>(i);
      }
      rows = 0;
      if (visit.table) visit.table(table, columns);
    } else if (j->is_array()) {
      if (table.empty() || j->size() != columns.size()) in.fail("is a row that fits no table");
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const Json &v = (*j)[i];
        // An object is allowed only as a blob whose base64 decodes. The row callback in restore
        // dereferences that decoding without a test of its own, so this check must run before
        // visit.row.
        if (v.is_object() && !(v.contains("b") && v["b"].is_string() && support::decodeBase64(v["b"].get<std::string>())))
          in.fail("holds a damaged byte string");
        // A NULL passes, since only strings are tested. A prefs_blob holding the plain text
        // "hello" is refused.
        if (envelopes[i] && v.is_string() && !isEnvelope(v.get<std::string>()))
          in.fail("holds a " + table + "." + columns[i] + " that is not an envelope");
      }
      if (table == "files" && idColumn >= 0) {
        // Gives an empty string for a NULL and for a column the table lacks, so both count as "no
        // blob", as they do in attempt.
        auto text = [&](int c) { return c >= 0 && (*j)[c].is_string() ? (*j)[c].get<std::string>() : std::string(); };
        std::string object = text(blobColumn).empty() ? text(idColumn) : text(blobColumn);
        fileRows.emplace_back(object, text(storageColumn));
      }
      if (table == "file_objects" && objectColumn >= 0) databaseNames.insert((*j)[objectColumn].get<std::string>());
      if (visit.row) visit.row(*j);
      ++rows;
    } else if (j->is_object() && j->contains("end")) {
      if (j->at("end") != table || j->value("rows", -1) != rows) in.fail("closes a table with the wrong count");
      seen.rows[table] = rows;
      // Marks the table as closed; a row that follows directly is then refused.
      table.clear();
    } else if (j->is_object() && j->contains("object")) {
      std::string name = j->at("object");
      std::int64_t size = j->value("size", -1);
      std::string bytes;
      Sha256 digest;
      // Takes all lines up to "objectEnd" here, so the outer loop does not meet bare strings. The
      // object is gathered whole in memory because the callback receives it in one call, after its
      // digest and size have matched.
      for (;;) {
        auto piece = in.next();
        if (!piece) in.fail("ends inside an object");
        if (piece->is_object() && piece->contains("objectEnd")) {
          if (piece->at("objectEnd") != name) in.fail("closes another object");
          if (piece->value("sha256", "") != digest.finish()) in.fail("holds an object whose digest does not match");
          digests[name] = piece->value("sha256", "");
          break;
        }
        if (!piece->is_string()) in.fail("is not a piece of an object");
        auto decoded = support::decodeBase64(piece->get<std::string>());
        if (!decoded) in.fail("holds a damaged piece of an object");
        std::string_view view(reinterpret_cast<const char *>(decoded->data()), decoded->size());
        digest.add(view);
        bytes.append(view);
      }
      // A missing size was read as -1, which no length equals, so it is refused here too.
      if (static_cast<std::int64_t>(bytes.size()) != size) in.fail("holds an object of the wrong size");
      objectNames.insert(name);
      ++seen.objects;
      seen.objectBytes += size;
      if (visit.object) visit.object(name, bytes);
    } else if (j->is_object() && j->contains("manifest")) {
      manifest = j->at("manifest");
    } else {
      in.fail("is not part of a backup");
    }
  }
  // A file cut off between two lines simply runs out, and next reports that like a normal end.
  // Only the seal shows that nothing is missing.
  if (!in.sealed()) throw std::runtime_error("the backup is incomplete: its final digest is missing");
  if (!manifest) throw std::runtime_error("the backup has no manifest");
  // Absent numbers default to -1 and so differ from any real count. A missing "tables" or
  // "objectDigests" makes at throw.
  if (manifest->value("schema", -1) != seen.schema || Json(seen.rows) != manifest->at("tables") ||
      manifest->value("objects", -1) != seen.objects || manifest->value("objectBytes", -1) != seen.objectBytes ||
      manifest->at("objectDigests") != digests)
    throw std::runtime_error("the backup's contents do not match its manifest");
  // Checked last because a files row comes before the bytes it names. Storage "database" is looked
  // up among the file_objects rows, any other value among the objects read from the file.
  for (const auto &[object, storage] : fileRows) {
    bool present = storage == "database" ? databaseNames.count(object) > 0 : objectNames.count(object) > 0;
    if (!present) throw std::runtime_error("the backup lacks the bytes of attachment object " + object);
  }
  return seen;
}

db::Location locationOf(const Config &config) { return {config.dataDir / "zentrovale.db", config.databaseUrl}; }

// For aggregate queries only: count(*) yields one row even on an empty table, so the result of
// step is not tested.
std::int64_t count(db::Connection &conn, const std::string &sql) {
  auto st = conn.query(sql);
  st.step();
  return st.int64(0);
}

} // namespace

Summary make(const Config &config, const std::filesystem::path &out) {
  auto temp = out;
  // Lies beside the target, so the rename at the end stays within one folder and `out` appears
  // only once it is complete.
  temp += ".partial";
  for (int tries = 0; tries < 5; ++tries) {
    Summary summary;
    bool done = false;
    if (config.databaseUrl.empty()) {
      auto copy = out;
      copy += ".snapshot.db";
      copySqlite(config.dataDir / "zentrovale.db", copy);
      try {
        // Lives inside the try block so that the copy is closed before its files, including
        // SQLite's "-wal" and "-shm" companions, are removed on either path.
        db::Connection conn(copy);
        done = attempt(config, conn, temp, summary);
      } catch (...) {
        for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy.string() + suffix);
        throw;
      }
      for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy.string() + suffix);
    } else {
      db::Connection conn(locationOf(config));
      // Every later SELECT, across all tables and pages, sees the data as of one moment. A retry
      // opens a new connection and so a newer snapshot, in which the deleted attachment no longer
      // has a row.
      conn.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      done = attempt(config, conn, temp, summary);
      conn.exec("COMMIT");
    }
    if (done) {
      // Replaces a backup already at `out`; until this point the old one is untouched.
      std::filesystem::rename(temp, out);
      return summary;
    }
  }
  std::filesystem::remove(temp);
  throw std::runtime_error("attachments kept being deleted during the backup; try again");
}

Summary verify(const std::filesystem::path &file) { return readBackup(file, {}); }

Summary restore(const std::filesystem::path &file, const Config &config) {
  // The whole file is checked before the target is touched, so a damaged backup changes nothing.
  // The price is reading it twice.
  Summary checked = verify(file);
  // Rows go in under the column names the backup gives, with no conversion, so both schemas must
  // be the same.
  if (checked.schema != db::schemaVersion())
    throw std::runtime_error("the backup was made by another version of this program (schema " +
                             std::to_string(checked.schema) + ", this one writes " +
                             std::to_string(db::schemaVersion()) + ")");
  std::filesystem::create_directories(config.dataDir);
  db::Database database(locationOf(config), 1);
  auto conn = database.acquire();
  if (count(*conn, "SELECT count(*) FROM accounts") > 0 || count(*conn, "SELECT count(*) FROM files") > 0)
    throw std::runtime_error("the target already holds data; restore into an empty data folder or database");
  if (conn->dialect() == db::Dialect::Sqlite && checked.rows["file_chunks"] > 0)
    throw std::runtime_error("this backup keeps attachments in the database: restore it into PostgreSQL, or move "
                             "them to the folder first (files migrate --to folder)");
  files::FileStore folder(config.dataDir / "files");
  // Covers the deletes and inserts of all tables: if an exception leaves before the commit, the
  // database keeps none of the rows.
  db::Transaction tx(*conn);
  // Set by the table callback and used by the row callback; this works because readBackup
  // announces a table before its rows.
  std::string insert;
  std::vector<std::string> tables;
  readBackup(file, {
                       .table =
                           [&](const std::string &table, const std::vector<std::string> &columns) {
                             tables.push_back(table);
                             conn->execute("DELETE FROM " + table); // rows the migrations made, if any
                             // Columns id and blob of files give "INSERT INTO files (id, blob)
                             // VALUES (?1, ?2)". The names have passed checkIdentifier in
                             // readBackup by now.
                             insert = "INSERT INTO " + table + " (";
                             std::string values;
                             for (std::size_t i = 0; i < columns.size(); ++i) {
                               insert += (i ? ", " : "") + columns[i];
                               values += (i ? ", ?" : "?") + std::to_string(i + 1);
                             }
                             insert += ") VALUES (" + values + ")";
                           },
                       .row =
                           [&](const Json &row) {
                             auto st = conn->query(insert);
                             for (std::size_t i = 0; i < row.size(); ++i) {
                               // The branches undo valueOf: null, integer and text bind as they
                               // are, and what remains is {"b": ...}, decoded back to bytes.
                               // Parameters count from 1, hence the shifted index.
                               const Json &v = row[i];
                               int index = static_cast<int>(i + 1);
                               if (v.is_null())
                                 st.bind(index, nullptr);
                               else if (v.is_number_integer())
                                 st.bind(index, v.get<std::int64_t>());
                               else if (v.is_string())
                                 st.bind(index, v.get<std::string>());
                               else
                                 st.bind(index, *support::decodeBase64(v["b"].get<std::string>()));
                             }
                             st.run();
                           },
                       .object = [&](const std::string &name,
                                     const std::string &bytes) { folder.put(name, bytes); },
                   });
  if (conn->dialect() == db::Dialect::Postgres) {
    // Identity columns go on from the highest id restored.
    std::vector<std::pair<std::string, std::string>> identities;
    {
      // The list is read to its end in its own block, so this statement is gone before the setval
      // queries use the same connection.
      auto st = conn->query("SELECT table_name, column_name FROM information_schema.columns "
                            "WHERE table_schema = current_schema() AND is_identity = 'YES'");
      while (st.step()) identities.emplace_back(st.text(0), st.text(1));
    }
    for (const auto &[table, column] : identities) {
      checkIdentifier(table);
      checkIdentifier(column);
      // The restored ids were inserted explicitly, which does not move the sequence, so new rows
      // would collide with them. The final `false` makes the given value the next one handed out:
      // a highest id of 41 gives 42, an empty table gives 1.
      conn->query("SELECT setval(pg_get_serial_sequence('" + table + "', '" + column + "'), COALESCE(MAX(" + column +
                  "), 0) + 1, false) FROM " + table)
          .run();
    }
  }
  tx.commit();
  return checked;
}

} // namespace zqr::server::backup
