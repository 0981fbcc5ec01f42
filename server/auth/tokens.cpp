#include "auth/tokens.hpp"
#include "crypto/hashes.hpp"

namespace zqr::server::auth {

crypto::Bytes hashToken(std::string_view token) { return crypto::sha256(crypto::textBytes(token)); }

crypto::Bytes hashCode(std::string_view owner, std::string_view code) {
  std::string material = "zqr-code|";
  material += owner;
  material += '|';
  material += code;
  return crypto::sha256(crypto::textBytes(material));
}

} // namespace zqr::server::auth
