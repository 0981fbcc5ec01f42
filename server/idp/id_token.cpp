/*
 * Checks an OpenID Connect ID token against a provider's public keys and returns the claims about
 * the user. KeySet::parse() turns a JWKS document into OpenSSL keys, leaving out those it can't
 * use. verifyIdToken() splits the token, verifies the signature over its original text, and only
 * then compares issuer, audience, times and nonce. Malformed input is reported as IdTokenError,
 * while a well-formed key of an unsupported kind is a null pointer and a signature that doesn't
 * match is false.
 */
#include "idp/id_token.hpp"

#include "crypto/encoding.hpp"

#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace zqr::server::idp {

using Json = nlohmann::json;

namespace {

// Bounds the decoding and parsing work, which happens before the signature has been verified.
constexpr std::size_t kMaxTokenSize = 16 * 1024;
constexpr std::size_t kMaxKeys = 64;

struct PkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Failures of the decoder are turned into IdTokenError as well, so callers have one exception type
// to handle.
std::vector<std::uint8_t> b64url(std::string_view text, const char *what) {
  // Only the URL-safe alphabet without padding belongs in a JWT or JWK.
  for (char c : text)
    if (c == '+' || c == '/' || c == '=') throw IdTokenError(std::string(what) + " is not base64url");
  try {
    return crypto::fromBase64(text);
  } catch (const std::exception &) {
    throw IdTokenError(std::string(what) + " is not base64url");
  }
}

Json jsonPart(std::string_view text, const char *what) {
  auto bytes = b64url(text, what);
  // With exceptions off, a syntax error gives a discarded value, which isn't an object either, so
  // the one check below covers both cases.
  Json out = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!out.is_object()) throw IdTokenError(std::string(what) + " is not a JSON object");
  return out;
}

// An absent field and one of another type both give an empty string, which callers treat as
// missing or let fail their comparison.
std::string textField(const Json &obj, const char *name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds a public key from the collected parameters. The builder stays with the caller; the
// parameters and the context are freed here. OpenSSL's free functions accept null, so success and
// failure share one cleanup path.
Pkey fromParams(const char *type, OSSL_PARAM_BLD *bld) {
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY *key = nullptr;
  bool ok = params && ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  if (!ok) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return Pkey(key);
}

Pkey rsaKey(const Json &jwk) {
  // The size limits below count bytes: 256 bytes are 2048 bits and 1024 bytes are 8192 bits. A key
  // outside them gives null, while bad base64url throws; parse() skips the key in both cases.
  auto n = b64url(textField(jwk, "n"), "RSA modulus");
  auto e = b64url(textField(jwk, "e"), "RSA exponent");
  // Keys under 2048 bits are too weak to trust for sign-in.
  if (n.size() < 256 || n.size() > 1024 || e.empty() || e.size() > 8) return nullptr;
  BIGNUM *bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM *be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  Pkey key;
  if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) == 1)
    key = fromParams("RSA", bld);
  // Freed after fromParams() has run, because the builder refers to the pushed numbers until its
  // parameters are made.
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  BN_free(be);
  return key;
}

Pkey ecKey(const Json &jwk) {
  if (textField(jwk, "crv") != "P-256") return nullptr;
  auto x = b64url(textField(jwk, "x"), "EC x");
  auto y = b64url(textField(jwk, "y"), "EC y");
  // Each coordinate must fill its 32 bytes exactly, or the joined point below would have the wrong
  // layout.
  if (x.size() != 32 || y.size() != 32) return nullptr;
  // The byte 0x04 marks an uncompressed point, followed by x and y: 1 + 32 + 32 = 65 bytes. The
  // buffer must live until fromParams() has run, since the builder keeps a pointer to it.
  std::vector<std::uint8_t> point{0x04};
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  Pkey key;
  if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
      OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) == 1)
    key = fromParams("EC", bld); // OpenSSL checks that the point is on the curve
  OSSL_PARAM_BLD_free(bld);
  return key;
}

// An ES256 signature is r || s; OpenSSL verifies the DER form.
std::vector<std::uint8_t> derSignature(const std::vector<std::uint8_t> &raw) {
  // Both halves are 32 bytes for P-256. An empty result stands for failure, which
  // verifySignature() reports as not verified.
  if (raw.size() != 64) return {};
  ECDSA_SIG *sig = ECDSA_SIG_new();
  BIGNUM *r = BN_bin2bn(raw.data(), 32, nullptr);
  BIGNUM *s = BN_bin2bn(raw.data() + 32, 32, nullptr);
  std::vector<std::uint8_t> der;
  if (sig && r && s && ECDSA_SIG_set0(sig, r, s) == 1) {
    // Without this reset, the BN_free calls below would free both numbers a second time. If
    // ECDSA_SIG_set0 wasn't reached or failed, they are still ours and are freed there.
    r = s = nullptr; // owned by sig now
    // The first call measures and the second writes. The second also advances the pointer it is
    // given, hence the separate variable out.
    int len = i2d_ECDSA_SIG(sig, nullptr);
    if (len > 0) {
      der.resize(static_cast<std::size_t>(len));
      unsigned char *out = der.data();
      i2d_ECDSA_SIG(sig, &out);
    }
  }
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(sig);
  return der;
}

bool verifyWith(EVP_PKEY *key, std::string_view signedPart, const std::vector<std::uint8_t> &signature) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  // Both supported algorithms use SHA-256; the key's type decides between RSA with its default
  // PKCS#1 v1.5 padding and ECDSA. The comparison with 1 matters, because OpenSSL can report an
  // error as a negative number, which would otherwise count as true.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(),
                             reinterpret_cast<const unsigned char *>(signedPart.data()), signedPart.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// Views into the token text, which must outlive them.
struct Parts {
  std::string_view header, payload, signature;
};

Parts split(std::string_view token) {
  if (token.size() > kMaxTokenSize) throw IdTokenError("token too large");
  auto a = token.find('.');
  // If there is no first dot, npos is carried over to b, so one check below catches both missing
  // dots.
  auto b = a == std::string_view::npos ? a : token.find('.', a + 1);
  if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos)
    throw IdTokenError("token is not three parts");
  // For "aa.bb.cc" the dots are at 2 and 5, giving substr(0, 2), substr(3, 2) and substr(6).
  return {token.substr(0, a), token.substr(a + 1, b - a - 1), token.substr(b + 1)};
}

std::int64_t seconds(const Json &claims, const char *name) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) throw IdTokenError(std::string("claim missing: ") + name);
  double v = it->get<double>();
  // Tested before the cast, since converting a double that doesn't fit is undefined. Fractions are
  // cut off: 1700000000.5 becomes 1700000000.
  if (!(v > -1e15 && v < 1e15)) throw IdTokenError(std::string("claim out of range: ") + name);
  return static_cast<std::int64_t>(v);
}

bool audienceHolds(const Json &claims, const std::string &clientId) {
  auto it = claims.find("aud");
  if (it == claims.end()) return false;
  if (it->is_string()) return it->get<std::string>() == clientId;
  if (!it->is_array()) return false;
  // For client "app", the list ["app"] is enough by itself, while ["app", "other"] also needs an
  // "azp" of "app". Entries that aren't strings don't match but still count towards the list's
  // size.
  bool found = false;
  for (const auto &a : *it) found = found || (a.is_string() && a.get<std::string>() == clientId);
  // With several audiences the token must name us as the party it was issued to.
  if (found && it->size() > 1) return textField(claims, "azp") == clientId;
  return found;
}

} // namespace

struct KeySet::Key {
  std::string kid;
  std::string kty; // "RSA" or "EC"
  Pkey key;
};

// The special members are defaulted here, after Key is defined, because destroying the owned keys
// needs the complete type.
KeySet::KeySet() = default;
KeySet::~KeySet() = default;
KeySet::KeySet(KeySet &&) noexcept = default;
KeySet &KeySet::operator=(KeySet &&) noexcept = default;
std::size_t KeySet::size() const { return keys_.size(); }

// An empty kid matches a key that was published without one.
bool KeySet::hasKey(std::string_view kid) const {
  for (const auto &k : keys_)
    if (k->kid == kid) return true;
  return false;
}

// Throws when the document as a whole has the wrong shape. A document without usable keys gives an
// empty set, with which no signature verifies.
KeySet KeySet::parse(std::string_view jwks) {
  Json doc = Json::parse(jwks, nullptr, false);
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array())
    throw IdTokenError("the key set is not a JWKS document");
  KeySet out;
  for (const auto &jwk : doc["keys"]) {
    // Counts accepted keys, so skipped entries don't use up the limit.
    if (out.keys_.size() >= kMaxKeys) break;
    if (!jwk.is_object()) continue;
    std::string use = textField(jwk, "use");
    // A key that states no use is accepted; one meant for another use, such as "enc", is skipped.
    if (!use.empty() && use != "sig") continue;
    std::string kty = textField(jwk, "kty");
    Pkey key;
    try {
      if (kty == "RSA") key = rsaKey(jwk);
      else if (kty == "EC") key = ecKey(jwk);
    } catch (const IdTokenError &) {
      continue; // one malformed key does not spoil the others
    }
    // Null covers an unknown kty, a curve other than P-256, a refused size and a failure in
    // OpenSSL.
    if (!key) continue;
    auto k = std::make_unique<Key>();
    k->kid = textField(jwk, "kid");
    k->kty = kty;
    k->key = std::move(key);
    out.keys_.push_back(std::move(k));
  }
  return out;
}

bool verifySignature(const KeySet &keys, std::string_view alg, std::string_view kid, std::string_view signedPart,
                     std::string_view signature) {
  // The algorithm fixes the key type, so an RSA key is not tried for ES256 or the other way round.
  // Other names, "none" and "HS256" among them, throw.
  const char *kty = alg == "RS256" ? "RSA" : alg == "ES256" ? "EC" : nullptr;
  if (!kty) throw IdTokenError("unsupported signature algorithm");
  auto raw = b64url(signature, "signature");
  auto sig = alg == "ES256" ? derSignature(raw) : raw;
  if (sig.empty()) return false;
  for (const auto &k : keys.keys_) {
    // With a kid, just the keys carrying it are tried, and several may share it. Without one,
    // every key of the right type is tried until one verifies.
    if (k->kty != kty || (!kid.empty() && k->kid != kid)) continue;
    if (verifyWith(k->key.get(), signedPart, sig)) return true;
  }
  return false;
}

// Reads the kid before any signature check, so it serves as a hint for finding the key and proves
// nothing. A malformed token gives the same empty string as a token without a kid.
std::string tokenKeyId(std::string_view token) {
  try {
    return textField(jsonPart(split(token).header, "header"), "kid");
  } catch (const IdTokenError &) {
    return {};
  }
}

IdClaims verifyIdToken(std::string_view token, const KeySet &keys, const TokenExpectations &expect) {
  Parts parts = split(token);
  Json header = jsonPart(parts.header, "header");
  Json claims = jsonPart(parts.payload, "payload");
  // The signature covers the encoded text as it was sent, not the decoded JSON: for "aa.bb.cc"
  // that is the first 2 + 1 + 2 = 5 characters, "aa.bb".
  std::string_view signedPart = token.substr(0, parts.header.size() + 1 + parts.payload.size());
  if (!verifySignature(keys, textField(header, "alg"), textField(header, "kid"), signedPart, parts.signature))
    throw IdTokenError("signature does not verify with the provider's keys");

  if (textField(claims, "iss") != expect.issuer) throw IdTokenError("wrong issuer");
  if (!audienceHolds(claims, expect.clientId)) throw IdTokenError("wrong audience");
  // The skew allows for clocks that differ. With a skew of 60, an exp of 1000 is accepted up to
  // 1059 and refused from 1060; at a current time of 1040, an iat of 1100 passes and 1101 doesn't.
  if (seconds(claims, "exp") + expect.skewSeconds <= expect.nowSeconds) throw IdTokenError("token expired");
  if (seconds(claims, "iat") > expect.nowSeconds + expect.skewSeconds) throw IdTokenError("token issued in the future");
  std::string nonce = textField(claims, "nonce");
  // An empty expected nonce is refused outright; otherwise it would equal the empty string that
  // textField() gives for a token without a nonce.
  if (expect.nonce.empty() || nonce.size() != expect.nonce.size() ||
      !crypto::constantTimeEqual(crypto::textBytes(nonce), crypto::textBytes(expect.nonce)))
    throw IdTokenError("wrong nonce");

  IdClaims out;
  out.subject = textField(claims, "sub");
  if (out.subject.empty()) throw IdTokenError("no subject");
  out.email = textField(claims, "email");
  auto verified = claims.find("email_verified");
  // Only the JSON value true counts; the string "true" leaves the address unverified.
  out.emailVerified = verified != claims.end() && verified->is_boolean() && verified->get<bool>();
  out.name = textField(claims, "name");
  return out;
}

} // namespace zqr::server::idp
