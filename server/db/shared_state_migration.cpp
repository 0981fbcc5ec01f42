/*
 * Supplies the SQL script for two tables of short-lived rows, neither tied to accounts by a
 * foreign key, so deleting an account leaves its rows here.
 */
#include "db/shared_state_migration.hpp"

namespace zqr::server::db {

const char *sharedStateMigration() {
  // The three-column index lets one budget and subject be counted over a time range without
  // scanning other subjects' events.
  return R"sql(
-- Between srp/init and the proof. The server's secret ephemeral value is sealed under
-- the service secret and bound to the challenge id; account_id is '' for a stand-in.
CREATE TABLE signin_challenges (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  email TEXT NOT NULL,
  verifier BLOB NOT NULL,
  sealed_b TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX signin_challenges_expires ON signin_challenges(expires_at);

-- Events counted against an abuse budget, per budget and subject (an account, an
-- address, a share link).
CREATE TABLE throttle_events (
  budget TEXT NOT NULL,
  subject TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX throttle_events_subject ON throttle_events(budget, subject, at);
)sql";
}

} // namespace zqr::server::db
