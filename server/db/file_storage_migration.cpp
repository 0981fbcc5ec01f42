#include "db/file_storage_migration.hpp"

namespace zqr::server::db {

// `blob` NULL: a file stored before this step, under its own id. `storage` NULL or
// 'folder': the object is a file in DATA/files; 'database': its chunks are in
// file_chunks, so instances on several machines need only the database.
const char *fileStorageMigration() {
  return R"sql(
ALTER TABLE files ADD COLUMN blob TEXT;
ALTER TABLE files ADD COLUMN storage TEXT;
CREATE INDEX files_blob ON files(blob);
CREATE TABLE file_objects (
  object TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE file_chunks (
  object TEXT NOT NULL REFERENCES file_objects(object) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (object, seq)
);
)sql";
}

} // namespace zqr::server::db
