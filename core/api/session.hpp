#pragma once
// The signed-in session as the service hands it out.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "crypto/bytes.hpp"

namespace zqr::api {

struct Session {
  SecretString accessToken;   // bearer token; wiped when dropped
  SecretString refreshToken;  // buys a new session; wiped when dropped
  std::string accessExpiresAt;

  // From a `session` field; nullopt when it lacks either token.
  static std::optional<Session> fromJson(const nlohmann::json& j);
};

}  // namespace zqr::api
