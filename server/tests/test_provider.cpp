/*
 * Signs ID tokens and plays the identity provider's side of an authorization code sign-in, over
 * HTTP on loopback. A test sets `claims` and hands the service's authorization address to
 * authorize, which files the nonce, challenge and redirect address under a fresh code and returns
 * the callback address carrying it. The /token handler looks that code up, checks the request
 * against the filed entry and signs the test's claims. Handlers run off the test's thread, so the
 * pending codes sit behind a mutex.
 */
#include "test_provider.hpp"

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace zqr::server::testing {

namespace {
std::string b64url(const std::vector<std::uint8_t> &bytes) { return crypto::toBase64Url(bytes); }
std::string b64url(const std::string &text) { return crypto::toBase64Url(crypto::textBytes(text)); }

// Big-endian bytes, left-padded with zeros to at least `pad`. With pad 32, a 31-byte value gains
// one leading zero; with pad 0 it keeps its minimal length.
std::vector<std::uint8_t> bnBytes(EVP_PKEY *key, const char *name, std::size_t pad = 0) {
  BIGNUM *bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("key export failed");
  std::size_t size = std::max<std::size_t>(pad, static_cast<std::size_t>(BN_num_bytes(bn)));
  std::vector<std::uint8_t> out(size);
  BN_bn2binpad(bn, out.data(), static_cast<int>(size));
  BN_free(bn);
  return out;
}

// Reads both query strings and form bodies. A repeated name keeps its last value, so "a=1&a=2"
// gives a = 2.
std::map<std::string, std::string> paramsOf(const std::string &text) {
  std::map<std::string, std::string> out;
  httplib::Params params;
  httplib::detail::parse_query_text(text, params);
  for (const auto &[k, v] : params) out[k] = v;
  return out;
}
} // namespace

struct TestSigner::Impl {
  std::string kid;
  bool isEc = false;
  EVP_PKEY *key = nullptr;
  // Also runs when key generation fails and the constructor throws; freeing a null key does
  // nothing.
  ~Impl() { EVP_PKEY_free(key); }
};

TestSigner::TestSigner(std::string kid, bool isEc) : impl_(std::make_unique<Impl>()) {
  impl_->kid = std::move(kid);
  impl_->isEc = isEc;
  impl_->key = isEc ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
  if (!impl_->key) throw std::runtime_error("key generation failed");
}
TestSigner TestSigner::rsa(std::string kid) { return TestSigner(std::move(kid), false); }
TestSigner TestSigner::ec(std::string kid) { return TestSigner(std::move(kid), true); }
// Defaulted here because unique_ptr can destroy Impl only where its type is complete.
TestSigner::~TestSigner() = default;
TestSigner::TestSigner(TestSigner &&) noexcept = default;

Json TestSigner::jwk() const {
  if (!impl_->isEc)
    return {{"kty", "RSA"}, {"kid", impl_->kid}, {"use", "sig"}, {"alg", "RS256"},
            {"n", b64url(bnBytes(impl_->key, OSSL_PKEY_PARAM_RSA_N))},
            {"e", b64url(bnBytes(impl_->key, OSSL_PKEY_PARAM_RSA_E))}};
  // P-256 coordinates have a fixed width of 32 bytes in a JWK, so short ones must keep their
  // leading zeros.
  return {{"kty", "EC"}, {"kid", impl_->kid}, {"use", "sig"}, {"alg", "ES256"}, {"crv", "P-256"},
          {"x", b64url(bnBytes(impl_->key, OSSL_PKEY_PARAM_EC_PUB_X, 32))},
          {"y", b64url(bnBytes(impl_->key, OSSL_PKEY_PARAM_EC_PUB_Y, 32))}};
}

std::string TestSigner::sign(const Json &claims, const std::string &kid) const {
  Json header = {{"alg", impl_->isEc ? "ES256" : "RS256"}, {"typ", "JWT"}, {"kid", kid.empty() ? impl_->kid : kid}};
  std::string input = b64url(header.dump()) + "." + b64url(claims.dump());
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  std::size_t len = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, impl_->key);
  // With no output buffer this call only reports the largest possible signature size.
  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(input.data()), input.size());
  std::vector<std::uint8_t> sig(len);
  EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char *>(input.data()), input.size());
  EVP_MD_CTX_free(ctx);
  // A DER signature varies in length and may be shorter than that maximum, so the unused tail is
  // cut off.
  sig.resize(len);
  // ES256 in a JWS wants exactly 64 bytes: r in bytes 0 to 31 and s in 32 to 63, each left-padded.
  if (impl_->isEc) { // DER to r || s
    const unsigned char *p = sig.data();
    ECDSA_SIG *s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    std::vector<std::uint8_t> raw(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(s), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(s), raw.data() + 32, 32);
    ECDSA_SIG_free(s);
    sig = raw;
  }
  return input + "." + b64url(sig);
}

std::map<std::string, std::string> queryOf(const std::string &url) {
  auto q = url.find('?');
  if (q == std::string::npos) return {};
  auto end = url.find('#', q);
  return paramsOf(url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1));
}

std::map<std::string, std::string> hashOf(const std::string &url) {
  auto h = url.find('#');
  return h == std::string::npos ? std::map<std::string, std::string>{} : paramsOf(url.substr(h + 1));
}

TestProvider::TestProvider() {
  // The system picks a free port, and the issuer has to be known before any handler can serve it.
  int port = server_.bind_to_any_port("127.0.0.1");
  issuer_ = "http://127.0.0.1:" + std::to_string(port);
  server_.Get("/.well-known/openid-configuration", [this](const httplib::Request &, httplib::Response &res) {
    Json doc = {{"issuer", issuer_},
                {"authorization_endpoint", issuer_ + "/auth"},
                {"token_endpoint", issuer_ + "/token"},
                {"jwks_uri", issuer_ + "/jwks"}};
    if (editDiscovery) editDiscovery(doc);
    res.set_content(doc.dump(), "application/json");
  });
  server_.Get("/jwks", [this](const httplib::Request &, httplib::Response &res) {
    res.set_content(Json{{"keys", Json::array({signer.jwk()})}}.dump(), "application/json");
  });
  server_.Post("/token", [this](const httplib::Request &req, httplib::Response &res) {
    auto form = paramsOf(req.body);
    std::string basic = "Basic " + crypto::toBase64(crypto::textBytes(clientId + ":" + clientSecret));
    // Held to the end of the handler, including the call to `claims`, so that callback must not
    // call authorize, which takes the same mutex.
    std::lock_guard lock(mutex_);
    auto it = codes_.find(form["code"]);
    // The lookup is tested first because the later conditions dereference `it`.
    bool ok = it != codes_.end() && req.get_header_value("Authorization") == basic &&
              form["grant_type"] == "authorization_code" && form["redirect_uri"] == it->second.redirect &&
              crypto::toBase64Url(crypto::sha256(crypto::textBytes(form["code_verifier"]))) == it->second.challenge;
    // A refusal leaves the code in place, so a correct request can still redeem it. Unknown or
    // already redeemed codes count as refusals too.
    if (!ok) {
      ++refused_;
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    // Takes the nonce before the erase invalidates `it`; erasing makes the code single-use.
    Json c = claims(it->second.nonce);
    codes_.erase(it);
    // The forger signs under "k1", the default signer's published key id, so a verifier finds a
    // key but the signature doesn't match it.
    std::string token = forger ? forger->sign(c, "k1") : signer.sign(c);
    res.set_content(Json{{"id_token", token}, {"token_type", "Bearer"}, {"access_token", "at"}}.dump(),
                    "application/json");
  });
  // Started after the routes are registered; the wait lets tests send requests as soon as the
  // constructor returns.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestProvider::~TestProvider() {
  // Stopping makes the listening call return; without it the join would wait forever.
  server_.stop();
  thread_.join();
}

// Makes no HTTP request: it checks the address itself and throws if the endpoint, client id,
// challenge method or response type differs.
std::string TestProvider::authorize(const std::string &authorizationUrl) {
  auto q = queryOf(authorizationUrl);
  if (authorizationUrl.rfind(issuer_ + "/auth?", 0) != 0 || q["client_id"] != clientId ||
      q["code_challenge_method"] != "S256" || q["response_type"] != "code")
    throw std::runtime_error("unexpected authorization request: " + authorizationUrl);
  std::string code = crypto::randomToken(16);
  {
    std::lock_guard lock(mutex_);
    codes_[code] = {q["nonce"], q["code_challenge"], q["redirect_uri"]};
  }
  return q["redirect_uri"] + "?code=" + code + "&state=" + q["state"];
}

// Valid for 300 seconds from now. A test can alter the returned object before it is signed, for
// example to move `exp` into the past.
Json TestProvider::standardClaims(const std::string &nonce, const std::string &subject, const std::string &email,
                                  bool verified) const {
  auto now = static_cast<std::int64_t>(std::time(nullptr));
  return {{"iss", issuer_}, {"aud", clientId},      {"sub", subject},          {"email", email},
          {"email_verified", verified}, {"name", "Test Person"}, {"nonce", nonce}, {"iat", now},
          {"exp", now + 300}};
}

} // namespace zqr::server::testing
