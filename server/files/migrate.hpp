#pragma once
// Moves attachments between the data folder and the database (`zentrovale-server files
// migrate --to folder|database`), one file at a time, while the service runs: each file's
// bytes are copied to a new object in the target, read back and compared by SHA-256 with
// the source, switched in the row only if the row still names the source, and the source
// removed after that commit. Stopped at any point, it leaves every file readable, and a
// new run carries on with the files still in the old place.
#include "db/database.hpp"
#include "files/attachments.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace zqr::server::files {

struct MigrationReport {
  std::size_t moved = 0;
  std::int64_t bytes = 0;
  std::size_t changedMeanwhile = 0; // replaced or deleted while being copied: left for a later run
  std::size_t missing = 0;          // rows whose bytes are nowhere (reported, left alone)
};

MigrationReport migrateFiles(db::Database &db, Attachments &files, Storage to,
                             const std::function<void(const std::string &line)> &progress);

} // namespace zqr::server::files
