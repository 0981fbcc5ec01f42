/*
 * Supplies the SQL script for share links and their codes, to be run once since its CREATE
 * statements fail on existing tables. Cascades chain here: deleting an account deletes its links,
 * and each deleted link takes its code along.
 */
#include "db/share_links_migration.hpp"

namespace zqr::server::db {

const char *shareLinksMigration() {
  // recipient_hash, max_views and revoked_at may be NULL, so queries must handle a link without
  // them.
  return R"sql(
-- A link's payload is an envelope under a key only the link's fragment can make. The
-- recipient address is kept only as a keyed hash: the service compares addresses, it
-- never needs to read one back.
CREATE TABLE share_links (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  team_id TEXT NOT NULL,
  vault_id TEXT NOT NULL,
  item_id TEXT NOT NULL,
  payload TEXT NOT NULL,
  recipient_hash BLOB,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  max_views INTEGER,
  views INTEGER NOT NULL DEFAULT 0,
  revoked_at INTEGER
);
CREATE INDEX share_links_account ON share_links(account_id);
CREATE INDEX share_links_team ON share_links(team_id);

-- One open code per link, bound to the address it was sent to.
CREATE TABLE share_codes (
  share_id TEXT PRIMARY KEY REFERENCES share_links(id) ON DELETE CASCADE,
  code_hash BLOB NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL
);
)sql";
}

} // namespace zqr::server::db
