#pragma once
// The schema step that adds share links: the encrypted copy of one item, its lifetime and
// view limit, and the e-mailed codes of links locked to a recipient.

namespace zqr::server::db {

const char *shareLinksMigration();

} // namespace zqr::server::db
