#pragma once
// The service's own secret (32 random bytes, made on first start, kept in the data
// directory with owner-only access). It keys the stand-in sign-in values answered for
// unknown addresses, so they stay the same on every ask and reveal nothing.
#include "crypto/bytes.hpp"

#include <filesystem>
#include <string_view>

namespace zqr::server::auth {

class ServerSecret {
public:
  explicit ServerSecret(const std::filesystem::path &file);
  // HMAC-SHA-256 of "label|text" under the secret.
  crypto::Bytes derive(std::string_view label, std::string_view text) const;

private:
  crypto::SecretBytes key_;
};

} // namespace zqr::server::auth
