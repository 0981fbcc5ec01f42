#include "crypto/random.hpp"

#include <sodium.h>

#include "crypto/sodium_init.hpp"

namespace zqr::crypto {

Bytes randomBytes(std::size_t count) {
  requireSodium();
  Bytes out(count);
  // An empty vector's data() may be null, which randombytes_buf does not take.
  if (count) randombytes_buf(out.data(), out.size());
  return out;
}

SecretBytes randomSecret(std::size_t count) {
  requireSodium();
  SecretBytes out(count);
  if (count) randombytes_buf(out.data(), out.size());
  return out;
}

}  // namespace zqr::crypto
