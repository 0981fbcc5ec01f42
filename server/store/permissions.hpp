#pragma once
// A vault member's rights, as the client reads them in a vault record's `perms`.
#include <cstdint>

namespace zqr::server::store {

enum Permission : std::int64_t {
  kView = 1,
  kCopy = 2,
  kCreate = 4,
  kEdit = 8,
  kDelete = 16,
  kShare = 32,
  kExport = 64,
  kManage = 128,
};

inline constexpr std::int64_t kAllPermissions = 255;

inline bool allows(std::int64_t perms, Permission p) { return (perms & p) != 0; }

} // namespace zqr::server::store
