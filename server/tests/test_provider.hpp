#pragma once
// Test support for sign-in through an identity provider: signing keys that make ID tokens
// (RS256, ES256) and a small OpenID Connect provider on loopback that serves discovery, its
// keys and a token endpoint checking PKCE. It stands in for the external provider in these
// C++ tests; the browser tests drive a real one.
#include "test_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zqr::server::testing {

using Json = nlohmann::json;

class TestSigner {
public:
  static TestSigner rsa(std::string kid);
  static TestSigner ec(std::string kid);
  ~TestSigner();
  TestSigner(TestSigner &&) noexcept;
  TestSigner &operator=(TestSigner &&) = delete;
  Json jwk() const; // the public half
  // A compact JWS over the claims; `kid` overrides the header's key id.
  std::string sign(const Json &claims, const std::string &kid = {}) const;

private:
  TestSigner(std::string kid, bool isEc);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TestProvider {
public:
  TestProvider();
  ~TestProvider();
  std::string issuer() const { return issuer_; }
  const std::string clientId = "vault-web";
  const std::string clientSecret = "test-client-secret";

  // The claims of the next ID token; gets the nonce of the authorization request.
  std::function<Json(const std::string &nonce)> claims;
  // Signs the tokens it hands out; its public key is what the provider publishes.
  TestSigner signer = TestSigner::rsa("k1");
  // When set, signs with this key instead (a forger's key the provider never published).
  std::unique_ptr<TestSigner> forger;
  // When set, changes the discovery document before it is served.
  std::function<void(Json &)> editDiscovery;

  // Plays the person at the provider: takes the authorization address the service sent the
  // browser to and answers the service's callback address with a code.
  std::string authorize(const std::string &authorizationUrl);
  // Token requests that came with a wrong client secret or code verifier.
  int refusedTokenRequests() const { return refused_; }
  // Standard claims for a person, with the issuer, audience, times and nonce filled in.
  Json standardClaims(const std::string &nonce, const std::string &subject, const std::string &email,
                      bool verified = true) const;

private:
  struct Pending {
    std::string nonce, challenge, redirect;
  };
  httplib::Server server_;
  std::thread thread_;
  std::string issuer_;
  std::mutex mutex_;
  std::map<std::string, Pending> codes_;
  int refused_ = 0;
};

// signIn (test_server.hpp) with `extra` fields in the srp/verify body (an `idpTicket`).
SignInResult signInWith(const ServerProcess &server, const std::string &email, const crypto::Bytes &srpX,
                        const Device &device, const Json &extra, const ServerProcess *verifyOn = nullptr);

// Query parameters of an address (after "?", before "#"), decoded.
std::map<std::string, std::string> queryOf(const std::string &url);
// Parameters of an address's hash, decoded.
std::map<std::string, std::string> hashOf(const std::string &url);

} // namespace zqr::server::testing
