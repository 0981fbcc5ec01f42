#pragma once
#include "db/database.hpp"

namespace zqr::server::db {

// Brings the schema to the newest version. Each step runs in its own transaction and
// records its number in PRAGMA user_version, so a start after an upgrade applies only
// the steps it has not seen.
void applyMigrations(Connection &conn);

// The schema version this program writes.
int schemaVersion();

} // namespace zqr::server::db
