/*
 * Packs the return address and expiry of a sign-in into "payload.mac", and unpacks it only when
 * the MAC recomputed under the service secret matches. The nonce and code verifier are derived
 * from the state text handed in, so the start and the end of a sign-in must pass the identical
 * text to get the same values.
 */
#include "idp/login_state.hpp"

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"

#include <nlohmann/json.hpp>

namespace zqr::server::idp {

namespace {
constexpr std::size_t kMaxStateSize = 4096;
}

std::string sealLoginState(const auth::ServerSecret &secret, const LoginState &state) {
  // The random "n" makes two states with equal address and expiry differ, and with them the nonce
  // and verifier derived from each.
  nlohmann::json body = {{"r", state.returnTo}, {"e", state.expiresAt}, {"n", crypto::randomToken(16)}};
  std::string payload = crypto::toBase64Url(crypto::textBytes(body.dump()));
  return payload + "." + crypto::toBase64Url(secret.derive("idp-state", payload));
}

std::optional<LoginState> openLoginState(const auth::ServerSecret &secret, const std::string &text) {
  auto dot = text.find('.');
  if (text.size() > kMaxStateSize || dot == std::string::npos) return std::nullopt;
  std::string payload = text.substr(0, dot);
  std::string mac = crypto::toBase64Url(secret.derive("idp-state", payload));
  // Compared before decoding, so the JSON parser sees only payloads whose MAC matched.
  if (!crypto::constantTimeEqual(crypto::textBytes(mac), crypto::textBytes(text.substr(dot + 1)))) return std::nullopt;
  try {
    auto bytes = crypto::fromBase64(payload);
    auto body = nlohmann::json::parse(bytes.begin(), bytes.end());
    // A missing or wrongly typed field throws here and ends as nullopt.
    return LoginState{body.at("r").get<std::string>(), body.at("e").get<std::int64_t>()};
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::string nonceFor(const auth::ServerSecret &secret, const std::string &state) {
  return crypto::toBase64Url(secret.derive("idp-nonce", state));
}

std::string codeVerifierFor(const auth::ServerSecret &secret, const std::string &state) {
  return crypto::toBase64Url(secret.derive("idp-pkce", state)); // 43 characters
}

std::string codeChallenge(const std::string &verifier) {
  return crypto::toBase64Url(crypto::sha256(crypto::textBytes(verifier)));
}

} // namespace zqr::server::idp
