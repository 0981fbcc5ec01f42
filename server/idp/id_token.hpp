#pragma once
// Checks an OpenID Connect ID token: its RS256 or ES256 signature against the provider's
// published keys (a JWKS document), then issuer, audience, lifetime and nonce.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zqr::server::idp {

// Why a token or key set was refused: for the operator's log, never shown to the person.
class IdTokenError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The signing keys of one JWKS document. Keys of other kinds or uses are skipped.
class KeySet {
public:
  // Throws IdTokenError when the text is not a JWKS document.
  static KeySet parse(std::string_view jwks);
  KeySet();
  ~KeySet();
  KeySet(KeySet &&) noexcept;
  KeySet &operator=(KeySet &&) noexcept;
  std::size_t size() const;
  bool hasKey(std::string_view kid) const;

  struct Key;

private:
  friend bool verifySignature(const KeySet &, std::string_view, std::string_view, std::string_view,
                              std::string_view);
  std::vector<std::unique_ptr<Key>> keys_;
};

// What is expected of a token.
struct TokenExpectations {
  std::string issuer;
  std::string clientId;
  std::string nonce;
  std::int64_t nowSeconds = 0;
  std::int64_t skewSeconds = 120;
};

// The person the token is about.
struct IdClaims {
  std::string subject;
  std::string email;
  bool emailVerified = false;
  std::string name;
};

// The header's key id, or "" (to decide whether the key set needs fetching again).
std::string tokenKeyId(std::string_view token);

// Throws IdTokenError for anything wrong with the token.
IdClaims verifyIdToken(std::string_view token, const KeySet &keys, const TokenExpectations &expect);

} // namespace zqr::server::idp
