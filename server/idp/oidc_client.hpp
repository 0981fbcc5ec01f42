#pragma once
// The service as an OpenID Connect relying party: the provider's discovery document and
// published keys (both cached), the authorization address of a sign-in (code flow with
// PKCE S256), and the exchange of the returned code for a checked ID token.
#include "idp/id_token.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zqr::server::idp {

struct IdpSettings {
  std::string issuer;       // exactly as the provider names itself
  std::string clientId;
  std::string clientSecret; // empty: a public client
  std::string redirectUri;  // this service's callback address, as registered at the provider
  bool configured() const { return !issuer.empty() && !clientId.empty() && !redirectUri.empty(); }
};

// A failure to reach or understand the provider (for the operator's log).
class ProviderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class OidcClient {
public:
  explicit OidcClient(IdpSettings settings);
  const IdpSettings &settings() const { return settings_; }

  // Where the browser is sent to sign in.
  std::string authorizationUrl(const std::string &state, const std::string &nonce, const std::string &challenge);
  // Exchanges the code at the token endpoint and checks the ID token. Throws ProviderError
  // or IdTokenError.
  IdClaims redeem(const std::string &code, const std::string &codeVerifier, const std::string &nonce);

private:
  struct Endpoints {
    std::string authorization, token, jwks;
  };
  Endpoints endpoints();
  // The key set, fetched again when a token names a key it lacks (at most once a minute).
  std::shared_ptr<const KeySet> keysFor(const std::string &kid);

  IdpSettings settings_;
  std::mutex mutex_;
  std::optional<Endpoints> endpoints_;
  std::shared_ptr<const KeySet> keys_;
  std::chrono::steady_clock::time_point keysFetched_{};
};

} // namespace zqr::server::idp
