#pragma once
// Bearer and refresh tokens are 32 random bytes; the service keeps only their SHA-256,
// so a copy of the database does not hand out sessions.
#include "crypto/bytes.hpp"

#include <string>
#include <string_view>

namespace zqr::server::auth {

crypto::Bytes hashToken(std::string_view token);
// Six-digit codes are hashed with the account (or request) they belong to, so equal
// codes of different people do not share a hash.
crypto::Bytes hashCode(std::string_view owner, std::string_view code);

} // namespace zqr::server::auth
