#pragma once
#include "db/database.hpp"

namespace zqr::server::db {

// Brings the schema to the newest version. The missing steps run in one transaction that
// records the new number (PRAGMA user_version on SQLite, table zqr_schema on
// PostgreSQL), so a start after an upgrade applies only the steps it has not seen.
void applyMigrations(Connection &conn);

// The schema version this program writes.
int schemaVersion();

} // namespace zqr::server::db
