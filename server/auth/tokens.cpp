/*
 * Turns a token's text into the digest under which it is stored and looked up.
 */
#include "auth/tokens.hpp"
#include "crypto/hashes.hpp"

namespace zqr::server::auth {

crypto::Bytes hashToken(std::string_view token) { return crypto::sha256(crypto::textBytes(token)); }

} // namespace zqr::server::auth
