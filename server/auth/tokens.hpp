#pragma once
// Bearer and refresh tokens are 32 random bytes; the service keeps only their SHA-256,
// so a copy of the database does not hand out sessions.
#include "crypto/bytes.hpp"

#include <string>
#include <string_view>

namespace zqr::server::auth {

crypto::Bytes hashToken(std::string_view token);

} // namespace zqr::server::auth
