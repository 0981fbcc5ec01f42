#pragma once
// The schema step that names where each attachment's bytes are stored (a file in the data
// folder, or chunks in the database) and under what name: every upload goes
// to a new stored object, switched into the row in the upload's transaction, so a failed
// replacement never touches the bytes already acknowledged.

namespace zqr::server::db {

const char *fileStorageMigration();

} // namespace zqr::server::db
