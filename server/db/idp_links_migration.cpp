/*
 * Supplies the SQL text, in SQLite's words, that applyMigrations runs to lift a database from
 * version 4 to 5. It builds on the accounts and device_verifications tables of the first step.
 */
#include "db/idp_links_migration.hpp"

namespace zqr::server::db {

const char *idpLinksMigration() {
  // The two added columns accept NULL, so device_verifications rows that exist when this step runs
  // stay valid.
  return R"sql(
-- A ticket is kept only as its SHA-256: a copy of the database hands out no sign-ins.
CREATE TABLE idp_tickets (
  ticket_hash BLOB PRIMARY KEY,
  issuer TEXT NOT NULL,
  subject TEXT NOT NULL,
  email TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX idp_tickets_expiry ON idp_tickets(expires_at);

-- One subject of a provider opens one account, and an account has one subject per provider.
CREATE TABLE idp_links (
  issuer TEXT NOT NULL,
  subject TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (issuer, subject),
  UNIQUE (issuer, account_id)
);

-- A sign-in that waits for its device code spent its ticket; the link is made once the code
-- arrives.
ALTER TABLE device_verifications ADD COLUMN idp_issuer TEXT;
ALTER TABLE device_verifications ADD COLUMN idp_subject TEXT;
)sql";
}

} // namespace zqr::server::db
