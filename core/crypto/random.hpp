#pragma once
// Cryptographically secure random bytes (libsodium's randombytes_buf).

#include <cstddef>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

Bytes randomBytes(std::size_t count);
SecretBytes randomSecret(std::size_t count);

}  // namespace zqr::crypto
