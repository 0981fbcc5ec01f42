#pragma once
// Schema step: the state a request may need from an earlier request on another
// instance (sign-in challenges, abuse budgets).

namespace zqr::server::db {

const char *sharedStateMigration();

} // namespace zqr::server::db
