#include "db/file_storage_migration.hpp"

namespace zqr::server::db {

// `blob` NULL: a file stored before this step, under its own id.
const char *fileStorageMigration() {
  return R"sql(
ALTER TABLE files ADD COLUMN blob TEXT;
CREATE INDEX files_blob ON files(blob);
)sql";
}

} // namespace zqr::server::db
