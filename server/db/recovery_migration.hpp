#pragma once
// The schema step that adds account recovery: the organisation's recovery key pair, its
// secret half sealed to each administrator, members' escrow deposits and open recoveries.

namespace zqr::server::db {

const char *recoveryMigration();

} // namespace zqr::server::db
