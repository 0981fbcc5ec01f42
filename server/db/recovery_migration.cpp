/*
 * Supplies one SQL script that creates the four recovery tables; the caller has to run it.
 * Deleting an account removes its wraps, deposit and open request by cascade. Deleting a team
 * removes only its key pair and wraps, because the other two tables hold team_id as plain text
 * without a foreign key. The statements have no IF NOT EXISTS, so a second run against the same
 * database fails.
 */
#include "db/recovery_migration.hpp"

namespace zqr::server::db {

const char *recoveryMigration() {
  // The wraps' primary key leaves out version, so an administrator has one wrap per team and a new
  // pair must overwrite it.
  return R"sql(
-- One recovery key pair per organisation; `version` grows when a new pair replaces it.
CREATE TABLE team_recovery (
  team_id TEXT PRIMARY KEY REFERENCES teams(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  recovery_pub TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

-- The recovery secret key sealed to one administrator's box key, for one pair version.
CREATE TABLE team_recovery_wraps (
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  wrapped_priv TEXT NOT NULL,
  PRIMARY KEY (team_id, account_id)
);

-- A member's key set under an escrow key that only the recovery key opens.
CREATE TABLE escrow_deposits (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  team_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  wrapped_key TEXT NOT NULL,
  enc_bundle TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

-- A recovery an administrator started: the member's key set under the one-time code's key.
-- Only a hash of the code's authenticator is kept.
CREATE TABLE recovery_requests (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL UNIQUE REFERENCES accounts(id) ON DELETE CASCADE,
  team_id TEXT NOT NULL,
  started_by TEXT NOT NULL,
  code_salt TEXT NOT NULL,
  code_auth_hash BLOB NOT NULL,
  enc_bundle TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
)sql";
}

} // namespace zqr::server::db
