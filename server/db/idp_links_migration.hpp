#pragma once
// The schema step for sign-in through an identity provider: one-time sign-in tickets and the
// link from a provider's subject to a vault account.

namespace zqr::server::db {

const char *idpLinksMigration();

} // namespace zqr::server::db
