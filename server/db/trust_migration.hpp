#pragma once
// The schema step that keeps the signatures clients check before they trust a key: the owner's
// signed role statement of each administrator, the signature on the recovery public key, and
// the sender's signature on each wrapped vault key.

namespace zqr::server::db {

const char *trustMigration();

} // namespace zqr::server::db
