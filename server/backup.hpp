#pragma once
// Backups of the service's data in its own format, made while the service runs
// (`zentrovale-server backup`, `restore`, `verify`). A backup is one text file of JSON
// lines: a header, every table of ours row by row (byte strings in base64), the
// attachments kept in the data folder with the SHA-256 of each, a manifest of row counts
// and object digests, and last the SHA-256 of everything before it. On SQLite the rows
// come from a copy made with SQLite's online backup API; on PostgreSQL from one
// repeatable-read transaction (attachments kept in the database are rows of it).
#include "config.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace zqr::server::backup {

struct Summary {
  int schema = 0;
  std::map<std::string, std::int64_t> rows; // by table
  std::int64_t objects = 0;                 // attachments from the data folder
  std::int64_t objectBytes = 0;
};

// Writes the backup to `out` (through a temporary file beside it, renamed when complete).
Summary make(const Config &config, const std::filesystem::path &out);
// Reads the whole backup and checks its digest, its counts, every object's digest and
// every encrypted record's envelope shape; throws std::runtime_error saying what is wrong.
Summary verify(const std::filesystem::path &file);
// Checks the backup, then loads it into the data folder and database of `config`, which
// must hold no data yet.
Summary restore(const std::filesystem::path &file, const Config &config);

} // namespace zqr::server::backup
