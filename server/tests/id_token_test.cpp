// ID token checks: only a token signed by one of the provider's published keys, for this
// client, from this issuer, unexpired and carrying this sign-in's nonce is accepted.
#include "crypto/encoding.hpp"
#include "idp/id_token.hpp"
#include "test_provider.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

using idp::IdTokenError;

// Signs claims with locally made keys and passes the tokens to idp::verifyIdToken, with a fixed
// time in place of the clock so that expiry cases give the same result on any day. The claims from
// goodClaims are accepted as they stand, and the claim tests change them from there. The key pairs
// and the published set are built once and shared. A last test covers how that set is parsed.
constexpr std::int64_t kNow = 1'800'000'000;
const idp::TokenExpectations kExpect{"https://id.example.test", "vault-web", "nonce-1", kNow, 120};

Json goodClaims() {
  return {{"iss", kExpect.issuer}, {"aud", kExpect.clientId}, {"sub", "person-1"}, {"email", "Ann@Example.test"},
          {"email_verified", true}, {"name", "Ann"}, {"nonce", kExpect.nonce}, {"iat", kNow - 10},
          {"exp", kNow + 300}};
}

// Members are initialised in the order they are declared, so rsa and ec must stay above published,
// which reads their public halves.
struct Keys {
  TestSigner rsa = TestSigner::rsa("r1");
  TestSigner ec = TestSigner::ec("e1");
  // Because the id matches a published key, the lookup succeeds and the signature check itself has
  // to refuse the token.
  TestSigner stranger = TestSigner::rsa("r1"); // same key id, never published
  idp::KeySet published = idp::KeySet::parse(Json{{"keys", {rsa.jwk(), ec.jwk()}}}.dump());
};

Keys &keys() {
  // Built on the first call and kept for the whole run, which spares each test the slow RSA key
  // generation.
  static Keys k;
  return k;
}

TEST(IdToken, TokensSignedWithAPublishedKeyAreAccepted) {
  for (const TestSigner *signer : {&keys().rsa, &keys().ec}) {
    auto claims = idp::verifyIdToken(signer->sign(goodClaims()), keys().published, kExpect);
    EXPECT_EQ(claims.subject, "person-1");
    EXPECT_EQ(claims.email, "Ann@Example.test");
    EXPECT_TRUE(claims.emailVerified);
    EXPECT_EQ(claims.name, "Ann");
  }
}

TEST(IdToken, ForgedOrMisdirectedTokensAreRefused) {
  // A null value removes the claim, anything else replaces it. The token is then signed with a
  // published key, so the changed claim is the reason for a refusal.
  auto with = [](const char *name, Json value) {
    Json c = goodClaims();
    if (value.is_null()) c.erase(name);
    else c[name] = std::move(value);
    return keys().rsa.sign(c);
  };
  auto tamper = [](std::string token) { // another payload under the first signature
    auto a = token.find('.'), b = token.rfind('.');
    Json c = goodClaims();
    c["sub"] = "someone-else";
    // Keeps the header with its dot and the signature from the last dot on, and swaps what lies
    // between.
    return token.substr(0, a + 1) + crypto::toBase64Url(crypto::textBytes(c.dump())) + token.substr(b);
  };
  // Our client id is in this list, but goodClaims has no "azp" claim to name the party the token
  // was issued to.
  Json multi = Json::array({kExpect.clientId, "other-client"});
  const struct {
    const char *what;
    std::string token;
  } cases[] = {
      {"signed with a key the provider never published", keys().stranger.sign(goodClaims())},
      {"another payload under a valid signature", tamper(keys().rsa.sign(goodClaims()))},
      {"for another client", with("aud", "other-client")},
      {"several audiences without naming us as the party", with("aud", multi)},
      {"from another issuer", with("iss", "https://evil.example.test")},
      {"expired beyond the allowed skew", with("exp", kNow - 121)},
      {"issued in the future", with("iat", kNow + 600)},
      {"without an expiry", with("exp", nullptr)},
      {"with another sign-in's nonce", with("nonce", "nonce-2")},
      {"without a nonce", with("nonce", nullptr)},
      {"without a subject", with("sub", nullptr)},
      {"unsigned (alg none)", crypto::toBase64Url(crypto::textBytes(R"({"alg":"none"})")) + "." +
                                  crypto::toBase64Url(crypto::textBytes(goodClaims().dump())) + "."},
      {"not a token", "abc"},
      {"four parts", keys().rsa.sign(goodClaims()) + ".x"},
  };
  // The expired case sits one second past the limit: kNow - 121 plus the skew of 120 is still
  // before kNow.
  for (const auto &c : cases) EXPECT_THROW(idp::verifyIdToken(c.token, keys().published, kExpect), IdTokenError) << c.what;
}

TEST(IdToken, SkewAndMissingVerificationAreHandled) {
  Json c = goodClaims();
  c["exp"] = kNow - 60; // within the skew
  c.erase("email_verified");
  auto claims = idp::verifyIdToken(keys().ec.sign(c), keys().published, kExpect);
  // A missing claim counts as not verified; it does not make the token invalid.
  EXPECT_FALSE(claims.emailVerified);
  c["email_verified"] = "true"; // only a JSON true counts
  EXPECT_FALSE(idp::verifyIdToken(keys().ec.sign(c), keys().published, kExpect).emailVerified);
}

TEST(IdToken, KeySetsKeepOnlyUsableSigningKeys) {
  Json weak = TestSigner::rsa("w").jwk();
  weak["n"] = crypto::toBase64Url(std::vector<std::uint8_t>(128, 0xff)); // 1024 bits
  Json encryption = keys().ec.jwk();
  encryption["use"] = "enc";
  Json offCurve = keys().ec.jwk();
  // Both coordinates keep a valid length, so the key fails only if the point is checked against
  // the curve.
  offCurve["y"] = offCurve["x"];
  // The good key comes last, so parsing must skip the unusable entries, even the plain string, and
  // carry on.
  Json doc = {{"keys", {weak, encryption, offCurve, Json{{"kty", "oct"}, {"k", "AAAA"}}, "junk", keys().rsa.jwk()}}};
  auto set = idp::KeySet::parse(doc.dump());
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(set.hasKey("r1"));
  // Unlike a bad entry, a document without a "keys" array fails as a whole.
  for (const char *bad : {"", "[]", "{}", R"({"keys":{}})", "not json"})
    EXPECT_THROW(idp::KeySet::parse(bad), IdTokenError) << bad;
}

} // namespace
} // namespace zqr::server::testing
