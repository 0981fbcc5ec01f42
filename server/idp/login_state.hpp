#pragma once
// The `state` of one sign-in at the provider, signed and expiring, so the service keeps no
// memory of logins in flight (any instance can finish one). The nonce and the PKCE code
// verifier are derived from the state under the service secret, so only this service can
// know them and they need no storage either.
#include "auth/server_secret.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zqr::server::idp {

struct LoginState {
  std::string returnTo; // where the browser goes back to, already allowed
  std::int64_t expiresAt = 0;
};

std::string sealLoginState(const auth::ServerSecret &secret, const LoginState &state);

// A state this service made; nothing when it was changed or not made here. Expiry is left to
// the caller, so an expired sign-in can still be sent back to where it started.
std::optional<LoginState> openLoginState(const auth::ServerSecret &secret, const std::string &text);

std::string nonceFor(const auth::ServerSecret &secret, const std::string &state);
std::string codeVerifierFor(const auth::ServerSecret &secret, const std::string &state);
// The S256 code challenge of a verifier.
std::string codeChallenge(const std::string &verifier);

} // namespace zqr::server::idp
