#pragma once
// Where attachment bytes live: files in the data folder (FileStore), or chunks in the
// database (tables file_objects and file_chunks), so that instances on several machines
// need nothing shared but a PostgreSQL database. Each stored object is written once under
// a fresh name and never changed; the files table names the object of each attachment and
// where it is.
#include "db/database.hpp"
#include "files/file_store.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zqr::server::files {

enum class Storage { Folder, Database };
const char *storageName(Storage storage); // "folder", "database"
std::optional<Storage> parseStorage(std::string_view text);

// Where a files row's bytes are, in SQL over that table (old rows name no object or place:
// their file, in the folder, is named after the file id).
inline constexpr const char *kStoredObjectColumns = "COALESCE(blob, id), COALESCE(storage, 'folder')";

struct StoredObject {
  std::string name;
  Storage storage = Storage::Folder;
};

// An object read piece by piece: `next` fills `out` with the next piece and answers
// whether more follow. It holds no request state, so it may run after the handler.
struct ObjectReader {
  std::int64_t size = 0;
  std::function<bool(std::string &out)> next;
};

class Attachments {
public:
  // New objects go to `storage`; `Database` needs PostgreSQL.
  Attachments(std::filesystem::path dir, db::Database &db, Storage storage);

  Storage storage() const { return storage_; }
  // Writes the bytes as a new object (in `where`, by default where new uploads go).
  // Throws StorageFull when the disk is full.
  StoredObject put(std::string_view bytes);
  StoredObject put(std::string_view bytes, Storage where);
  // Nothing when the object does not exist (any more).
  std::optional<ObjectReader> open(const StoredObject &object);
  std::optional<std::string> get(const StoredObject &object);
  // Removes the object wherever it is (names are unique, so both places are asked).
  void remove(const std::string &name);
  // Removes objects that no row names and that were written more than `age` ago (left by a
  // process that died between the database and the disk). It looks at every stored object,
  // so it runs at most once per `age`: later calls within it return at once.
  void sweepStrays(db::Connection &conn, std::chrono::seconds age, std::int64_t nowMs);

private:
  FileStore folder_;
  db::Database &db_;
  Storage storage_;
  bool databaseReachable_; // PostgreSQL: the tables hold objects
  std::mutex sweepMutex_;
  std::optional<std::chrono::steady_clock::time_point> lastSweep_;
};

// The row's stored object from the columns of kStoredObjectColumns at `first`.
StoredObject storedObjectAt(const db::Statement &st, int first);

} // namespace zqr::server::files
