/*
 * Supplies the SQL that adds signature columns to three existing tables; rows already there get
 * NULL signatures and role version 0.
 */
#include "db/trust_migration.hpp"

namespace zqr::server::db {

const char *trustMigration() {
  return R"sql(
ALTER TABLE team_members ADD COLUMN role_sig TEXT;
ALTER TABLE team_members ADD COLUMN role_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE team_recovery ADD COLUMN recovery_sig TEXT;
ALTER TABLE team_recovery ADD COLUMN recovery_signer TEXT;
ALTER TABLE vault_access ADD COLUMN wrap_sig TEXT;
ALTER TABLE vault_access ADD COLUMN wrap_signer TEXT;
)sql";
}

} // namespace zqr::server::db
