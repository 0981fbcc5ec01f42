/*
 * Holds the schema as an ordered list of SQL scripts and brings a database up to the end of that
 * list. The schema version is the number of scripts already run, so it doubles as the index of the
 * next one. applyMigrations opens a transaction, reads the stored version, passes the scripts from
 * that index on through forDialect and runs them, stores the new count and commits. The scripts
 * are written in SQLite's terms and reworded for PostgreSQL just before they run. A failure on the
 * way leaves the transaction uncommitted, so neither the tables nor the version change.
 */
#include "db/migrations.hpp"
#include "db/file_storage_migration.hpp"
#include "db/idp_links_migration.hpp"
#include "db/recovery_migration.hpp"
#include "db/share_links_migration.hpp"
#include "db/shared_state_migration.hpp"
#include "db/trust_migration.hpp"

#include <regex>
#include <string>
#include <vector>

namespace zqr::server::db {
namespace {

// Times are milliseconds since the Unix epoch; JSON columns hold the records the client
// sent (envelopes, key records), stored as given.
const char *const kVersion1 = R"sql(
CREATE TABLE teams (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  plan TEXT NOT NULL,
  policies TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);

CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  email_verified INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  kdf TEXT NOT NULL,
  srp_salt TEXT NOT NULL,
  srp_verifier BLOB NOT NULL,
  public_keys TEXT NOT NULL,
  priv_bundle TEXT NOT NULL,
  prefs_blob TEXT,
  closed_at INTEGER
);

CREATE TABLE team_members (
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  status TEXT NOT NULL,
  travel INTEGER NOT NULL DEFAULT 0,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY (team_id, account_id)
);
CREATE UNIQUE INDEX team_members_account ON team_members(account_id);

CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  secret_hash BLOB NOT NULL,
  created_at INTEGER NOT NULL
);

CREATE TABLE account_devices (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  trusted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, device_id)
);

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  access_hash BLOB NOT NULL UNIQUE,
  access_expires_at INTEGER NOT NULL,
  refresh_expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL
);
CREATE INDEX sessions_account ON sessions(account_id);

-- Every refresh token ever issued for a live session; a spent one presented again
-- reveals a stolen token, and ends the session.
CREATE TABLE refresh_tokens (
  token_hash BLOB PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  spent INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);

CREATE TABLE device_verifications (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  device_secret_hash BLOB NOT NULL,
  device_name TEXT NOT NULL,
  device_platform TEXT NOT NULL,
  code_hash BLOB NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL
);

-- Six-digit codes sent by e-mail for one purpose each (confirming the address,
-- changing it, closing the account).
CREATE TABLE email_codes (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL,
  email TEXT NOT NULL,
  code_hash BLOB NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, purpose)
);

CREATE TABLE vaults (
  id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  is_primary INTEGER NOT NULL DEFAULT 0,
  travel_safe INTEGER NOT NULL DEFAULT 0,
  key_version INTEGER NOT NULL DEFAULT 1,
  revision INTEGER NOT NULL DEFAULT 0,
  parent_id TEXT,
  enc_meta TEXT NOT NULL,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

CREATE TABLE vault_access (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  perms INTEGER NOT NULL,
  wrapped_key TEXT,
  key_version INTEGER NOT NULL,
  PRIMARY KEY (vault_id, account_id)
);
CREATE INDEX vault_access_account ON vault_access(account_id);

CREATE TABLE items (
  id TEXT PRIMARY KEY,
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  enc_overview TEXT,
  enc_details TEXT,
  key_version INTEGER NOT NULL,
  trashed INTEGER NOT NULL DEFAULT 0,
  trashed_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  updated_by TEXT NOT NULL
);
CREATE INDEX items_vault_revision ON items(vault_id, revision);

CREATE TABLE item_versions (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  enc_details TEXT NOT NULL,
  key_version INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT NOT NULL,
  PRIMARY KEY (item_id, revision)
);

CREATE TABLE files (
  id TEXT PRIMARY KEY,
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  item_id TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX files_item ON files(item_id);

CREATE TABLE activity (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT,
  team_id TEXT,
  action TEXT NOT NULL,
  at INTEGER NOT NULL,
  ip TEXT NOT NULL DEFAULT '',
  target_kind TEXT,
  target_id TEXT
);
CREATE INDEX activity_account ON activity(account_id, id);

-- Answers to changing requests, keyed by the caller's idempotency key.
CREATE TABLE idempotency (
  account_id TEXT NOT NULL,
  idem_key TEXT NOT NULL,
  request_hash BLOB NOT NULL,
  state TEXT NOT NULL,
  status INTEGER,
  content_type TEXT,
  body BLOB,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, idem_key)
);
CREATE INDEX idempotency_created ON idempotency(created_at);
)sql";

// Organisations with more than one person: shared vaults and their grants, groups,
// invitations (only the token's hash is kept), the administrator's signature on each
// member's public keys, and richer activity entries for the organisation's log.
const char *const kVersion2 = R"sql(
ALTER TABLE vaults ADD COLUMN rotate_pending INTEGER NOT NULL DEFAULT 0;
ALTER TABLE teams ADD COLUMN logo TEXT;
ALTER TABLE team_members ADD COLUMN key_sig TEXT;
ALTER TABLE team_members ADD COLUMN signer_sign TEXT;
ALTER TABLE activity ADD COLUMN target_name TEXT;
ALTER TABLE activity ADD COLUMN meta TEXT;
CREATE INDEX activity_team ON activity(team_id, id);

CREATE TABLE vault_grants (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  grantee_id TEXT NOT NULL,
  perms INTEGER NOT NULL,
  PRIMARY KEY (vault_id, kind, grantee_id)
);

CREATE TABLE groups (
  id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX groups_team ON groups(team_id);

CREATE TABLE group_members (
  group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  PRIMARY KEY (group_id, account_id)
);
CREATE INDEX group_members_account ON group_members(account_id);

CREATE TABLE invitations (
  token_hash BLOB PRIMARY KEY,
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  role TEXT NOT NULL,
  invited_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  UNIQUE (team_id, email)
);
)sql";

// The position of a step carries meaning: a database stores just how many steps it has run, so a
// new step goes at the end. Inserting or reordering shifts the indexes, and a database at version
// 5 would then run the wrong step as its sixth. Editing a step has no effect where it has already
// run.
const std::vector<const char *> &steps() {
  // Built on the first call and kept. The vector stores bare pointers, so the text behind them has
  // to live as long as the program, as the string literal returned by fileStorageMigration does.
  static const std::vector<const char *> all = {kVersion1, kVersion2, recoveryMigration(), shareLinksMigration(),
                                                idpLinksMigration(),
                                                sharedStateMigration(), trustMigration(),
                                                fileStorageMigration()};
  return all;
}

// The schema is written once, in SQLite's words; PostgreSQL needs 64-bit integers (times
// are milliseconds), bytea for byte strings and an identity column for AUTOINCREMENT.
std::string forDialect(const char *ddl, Dialect dialect) {
  std::string sql(ddl);
  if (dialect == Dialect::Sqlite) return sql;
  // Must come before the plain INTEGER rule, which would turn this phrase into BIGINT PRIMARY KEY
  // AUTOINCREMENT, no longer matched here and not valid in PostgreSQL. The id of the activity
  // table takes this path.
  sql = std::regex_replace(sql, std::regex(R"(\bINTEGER PRIMARY KEY AUTOINCREMENT\b)"),
                           "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  // Works on the whole script, so an uppercase INTEGER inside an SQL comment or a quoted default
  // would change as well.
  sql = std::regex_replace(sql, std::regex(R"(\bINTEGER\b)"), "BIGINT");
  // Matching is case-sensitive, which keeps the files column named blob: "blob TEXT" stays as it
  // is, while "data BLOB NOT NULL" becomes "data BYTEA NOT NULL".
  return std::regex_replace(sql, std::regex(R"(\bBLOB\b)"), "BYTEA");
}

} // namespace

// Follows from the list, so adding a step raises it with no second number to maintain; the eight
// entries give 8.
int schemaVersion() { return static_cast<int>(steps().size()); }

void applyMigrations(Connection &conn) {
  const auto &all = steps();
  // One transaction under the writers' lock: instances starting together migrate once.
  Transaction tx(conn);
  // Read once the lock is held. An instance that waited for another's migration then sees the
  // number that one committed; read earlier, it could be the old number, and the steps would run
  // again on tables that already exist.
  int version = conn.backend().schemaVersion();
  // A larger number means steps this program does not know, so it stops before touching the
  // schema. The exception unwinds through tx, which rolls back.
  if (version > static_cast<int>(all.size()))
    throw DbError("the database was written by a newer version of this program", 0);
  // Leaves without a commit: tx rolls back, and since no step has run nothing is lost.
  if (version == static_cast<int>(all.size())) return;
  // The stored version is the index of the first missing step. A new database at 0 runs indexes 0
  // to 7; one at 6 runs 6 and 7, trustMigration and fileStorageMigration.
  for (int next = version; next < static_cast<int>(all.size()); ++next)
    conn.exec(forDialect(all[static_cast<std::size_t>(next)], conn.dialect()));
  // Written in the same transaction as the steps, so tables and number land together; a stop in
  // between leaves the old version, and the next start runs the same steps again.
  conn.backend().setSchemaVersion(static_cast<int>(all.size()));
  tx.commit();
}

} // namespace zqr::server::db
