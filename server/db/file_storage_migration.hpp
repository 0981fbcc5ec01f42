#pragma once
// The schema step that names where each attachment's bytes are stored: every upload goes
// to a new stored object, switched into the row in the upload's transaction, so a failed
// replacement never touches the bytes already acknowledged.

namespace zqr::server::db {

const char *fileStorageMigration();

} // namespace zqr::server::db
