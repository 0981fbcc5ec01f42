#pragma once
// A vault member's rights, as the client reads them in a vault record's `perms` (the bits are
// the shared rules table's).
#include <cstdint>

#include "protocol/rules.hpp"

namespace zqr::server::store {

using protocol::Permission;
using protocol::kView;
using protocol::kCopy;
using protocol::kCreate;
using protocol::kEdit;
using protocol::kDelete;
using protocol::kShare;
using protocol::kExport;
using protocol::kManage;

inline constexpr std::int64_t kAllPermissions = protocol::kAllPermissions;

inline bool allows(std::int64_t perms, Permission p) { return (perms & p) != 0; }

} // namespace zqr::server::store
