/*
 * Stores, reads and deletes attachment bytes, either as files through FileStore or as rows of 256
 * KiB chunks in PostgreSQL. put() returns the new name and place, which the caller has to record;
 * open() takes them back and hands out a piecewise reader that get() drains into one string.
 * Objects whose row was never recorded are left to sweepStrays, which spares recent ones because
 * their row may still be on its way.
 */
#include "files/attachments.hpp"

#include "clock.hpp"
#include "crypto/ids.hpp"

#include <fstream>
#include <memory>
#include <stdexcept>

namespace zqr::server::files {

namespace {
// Small enough to pass through one statement and one answer piece at a time, large enough
// that a 10 MiB attachment is forty rows.
constexpr std::size_t kChunkSize = 256 * 1024;
} // namespace

// These words are also what parseStorage and storedObjectAt compare with, so the three must change
// together.
const char *storageName(Storage storage) { return storage == Storage::Database ? "database" : "folder"; }

std::optional<Storage> parseStorage(std::string_view text) {
  if (text == "folder") return Storage::Folder;
  if (text == "database") return Storage::Database;
  return std::nullopt;
}

StoredObject storedObjectAt(const db::Statement &st, int first) {
  // Unlike parseStorage, which rejects unknown words, this reads everything but "database" as the
  // folder.
  return {st.text(first), st.text(first + 1) == "database" ? Storage::Database : Storage::Folder};
}

Attachments::Attachments(std::filesystem::path dir, db::Database &db, Storage storage)
    : folder_(std::move(dir)), db_(db), storage_(storage) {
  auto conn = db_.acquire();
  // Depends on the engine, not on where new uploads go: with PostgreSQL and folder storage,
  // objects put in the database earlier can still be removed and swept.
  databaseReachable_ = conn->dialect() == db::Dialect::Postgres;
  if (storage_ == Storage::Database && !databaseReachable_)
    throw std::invalid_argument("attachments in the database need PostgreSQL; SQLite keeps them in the data folder");
}

StoredObject Attachments::put(std::string_view bytes) { return put(bytes, storage_); }

StoredObject Attachments::put(std::string_view bytes, Storage where) {
  StoredObject object{crypto::newId(), where};
  if (where == Storage::Folder) {
    folder_.put(object.name, std::string(bytes));
    return object;
  }
  // A new object's rows conflict with no one's: they are written in a transaction of their
  // own without the writers' lock, so a large upload holds up no other writer.
  auto conn = db_.acquire();
  db::Transaction tx(*conn, db::Transaction::Lock::Rows);
  conn->execute("INSERT INTO file_objects (object, size, created_at) VALUES (?1, ?2, ?3)", object.name,
                static_cast<std::int64_t>(bytes.size()), nowMs());
  std::vector<std::uint8_t> chunk;
  // 600,000 bytes become chunks 0 and 1 of 262,144 bytes and chunk 2 of 75,712. Empty input writes
  // the object row and no chunks.
  for (std::size_t offset = 0, seq = 0; offset < bytes.size(); offset += kChunkSize, ++seq) {
    auto piece = bytes.substr(offset, kChunkSize);
    chunk.assign(piece.begin(), piece.end());
    conn->execute("INSERT INTO file_chunks (object, seq, data) VALUES (?1, ?2, ?3)", object.name,
                  static_cast<std::int64_t>(seq), chunk);
  }
  tx.commit();
  return object;
}

std::optional<ObjectReader> Attachments::open(const StoredObject &object) {
  if (object.storage == Storage::Folder) {
    auto path = folder_.pathOf(object.name);
    // Shared because std::function needs a copyable callable and a stream cannot be copied.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*in) return std::nullopt;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return ObjectReader{static_cast<std::int64_t>(size), [in](std::string &out) {
                          out.resize(kChunkSize);
                          in->read(out.data(), static_cast<std::streamsize>(out.size()));
                          out.resize(static_cast<std::size_t>(in->gcount()));
                          // peek looks one byte ahead, so a file of exactly 256 KiB ends with its
                          // first piece instead of promising an empty second one.
                          return in->good() && in->peek() != std::char_traits<char>::eof();
                        }};
  }
  std::int64_t size = 0;
  {
    auto conn = db_.acquire();
    auto st = conn->query("SELECT size FROM file_objects WHERE object = ?1", object.name);
    if (!st.step()) return std::nullopt;
    size = st.int64(0);
  }
  // Rounds up: 600,000 bytes give 862,143 / 262,144, so 3 chunks, and size 0 gives none.
  const std::int64_t chunks = (size + static_cast<std::int64_t>(kChunkSize) - 1) / static_cast<std::int64_t>(kChunkSize);
  auto seq = std::make_shared<std::int64_t>(0);
  // The reader keeps a pointer to this object, which must outlive it. Each piece acquires its own
  // connection, so a slow download holds none between pieces. Copies of the reader share one
  // position.
  return ObjectReader{size, [this, name = object.name, seq, chunks](std::string &out) {
                        out.clear();
                        if (*seq >= chunks) return false;
                        auto conn = db_.acquire();
                        auto st = conn->query("SELECT data FROM file_chunks WHERE object = ?1 AND seq = ?2", name, *seq);
                        // Pieces come from separate queries, so the object may be deleted between
                        // two of them; throwing keeps a cut-off download from passing as complete.
                        if (!st.step()) throw std::runtime_error("stored object lost a chunk while being read");
                        auto data = st.blob(0);
                        out.assign(data.begin(), data.end());
                        return ++*seq < chunks;
                      }};
}

std::optional<std::string> Attachments::get(const StoredObject &object) {
  auto reader = open(object);
  if (!reader) return std::nullopt;
  std::string all, piece;
  all.reserve(static_cast<std::size_t>(reader->size));
  bool more = true;
  while (more) {
    more = reader->next(piece);
    // Append before testing `more`: the last piece arrives together with false.
    all += piece;
  }
  return all;
}

void Attachments::remove(const std::string &name) {
  folder_.remove(name);
  if (!databaseReachable_) return;
  auto conn = db_.acquire();
  conn->execute("DELETE FROM file_objects WHERE object = ?1", name); // its chunks go with it
}

void Attachments::sweepStrays(db::Connection &conn, std::chrono::seconds age, std::int64_t nowMs) {
  {
    // The mutex guards just the time check, not the sweep. The time is set before the work, so
    // simultaneous callers return at once, and a sweep that throws is not tried again until `age`
    // has passed.
    std::lock_guard lock(sweepMutex_);
    auto now = std::chrono::steady_clock::now();
    if (lastSweep_ && now - *lastSweep_ < age) return;
    lastSweep_ = now;
  }
  for (const auto &name : folder_.namesOlderThan(age)) {
    // Older rows have no blob name; their file is named after the row's id, and without the second
    // condition it would be deleted as a stray.
    auto st = conn.query("SELECT 1 FROM files WHERE blob = ?1 OR (blob IS NULL AND id = ?1)", name);
    if (!st.step()) folder_.remove(name);
  }
  if (!databaseReachable_) return;
  // Names are collected first, so the query is finished before the deletes run on the same
  // connection.
  std::vector<std::string> strays;
  {
    auto st = conn.query("SELECT o.object FROM file_objects o WHERE o.created_at <= ?1 "
                         "AND NOT EXISTS (SELECT 1 FROM files f WHERE f.blob = o.object)",
                         nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
    while (st.step()) strays.push_back(st.text(0));
  }
  for (const auto &name : strays) conn.execute("DELETE FROM file_objects WHERE object = ?1", name);
}

} // namespace zqr::server::files
