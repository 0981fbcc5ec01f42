#include <gtest/gtest.h>

#include <string>

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "error_message.hpp"
#include "protocol/errors.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::errorMessageOf;

namespace {

const char* const unsupported = "Unsupported ciphertext version";
const char* const decryptFailed = "Decryption failed: wrong key or damaged data";

// Members are built in declaration order, and the order matters: detailsTag needs itemId, and
// envelope needs key, plaintext and detailsTag. libsodium must already be started, or
// newSymmetricKey throws.
struct EnvelopeFixture : ::testing::Test {
  SecretBytes key = newSymmetricKey();
  std::string itemId = newId();
  Bytes detailsTag = domainTag("item:" + itemId + ":details", 3);
  Bytes plaintext = encodeText("{\"title\":\"Bank\"}");
  Envelope envelope = encryptBytes(key, plaintext, detailsTag);

  std::string decryptMessage(const Envelope& e, ByteView k, ByteView ad) const {
    return errorMessageOf([&] { decryptBytes(k, e, ad); });
  }
};

std::string flipFirstByte(const std::string& base64) {
  // The flip is done on decoded bytes so that the result is still valid Base64; the failure then
  // comes from authentication and not from the decoder.
  Bytes bytes = fromBase64(base64);
  bytes[0] ^= 0x01;
  return toBase64(bytes);
}

}  // namespace

TEST_F(EnvelopeFixture, RoundTripsAndHasTheWireShape) {
  EXPECT_EQ(toBytes(decryptBytes(key, envelope, detailsTag)), plaintext);
  EXPECT_EQ(fromBase64(envelope.n).size(), 24u);
  // The ciphertext is as long as the plaintext plus a 16-byte authentication tag.
  EXPECT_EQ(fromBase64(envelope.c).size(), plaintext.size() + 16);
  const std::string json = envelopeToJson(envelope).dump();
  // Comparing the whole text fixes the member order v, n, c and the absence of white space.
  EXPECT_EQ(json, R"({"v":1,"n":")" + envelope.n + R"(","c":")" + envelope.c + "\"}");
  const Envelope back = nlohmann::json::parse(json).get<Envelope>();
  EXPECT_EQ(toBytes(decryptBytes(key, back, detailsTag)), plaintext);
  EXPECT_EQ(newSymmetricKey().size(), 32u);
}

// A fresh nonce per call is what makes equal values look different, so nobody can tell from the
// envelopes that a value was repeated.
TEST_F(EnvelopeFixture, SameValueTwiceGivesDifferentNonceAndCiphertext) {
  const Envelope again = encryptBytes(key, plaintext, detailsTag);
  EXPECT_NE(again.n, envelope.n);
  EXPECT_NE(again.c, envelope.c);
}

TEST_F(EnvelopeFixture, EmptyPlaintextRoundTrips) {
  const Envelope empty = encryptBytes(key, Bytes{}, detailsTag);
  EXPECT_TRUE(decryptBytes(key, empty, detailsTag).empty());
}

TEST_F(EnvelopeFixture, EveryWrongInputIsADecryptError) {
  Envelope flippedCiphertext = envelope;
  flippedCiphertext.c = flipFirstByte(envelope.c);
  Envelope flippedNonce = envelope;
  flippedNonce.n = flipFirstByte(envelope.n);
  Envelope badBase64 = envelope;
  badBase64.c = "not base64!";
  Envelope shortNonce = envelope;
  // 12 bytes where the nonce needs 24; the ciphertext below has 15, one less than its tag alone.
  shortNonce.n = toBase64(Bytes(12, 0));
  Envelope tooShort = envelope;
  tooShort.c = toBase64(Bytes(15, 0));

  const SecretBytes otherKey = newSymmetricKey();
  const Bytes otherItem = domainTag("item:" + newId() + ":details", 3);
  // Same item and field, but key version 2 instead of 3: an envelope sealed under one version must
  // not open under another.
  const Bytes previousKeyVersion = domainTag("item:" + itemId + ":details", 2);
  const Bytes overviewTag = domainTag("item:" + itemId + ":overview", 3);

  // Holds references and views, not copies, so the envelopes, keys and tags above have to be named
  // variables that outlive the table.
  struct Case {
    const char* name;
    const Envelope& envelope;
    ByteView key;
    ByteView ad;
  };
  const Case cases[] = {
      {"wrong key", envelope, otherKey, detailsTag},
      {"copied onto another item", envelope, key, otherItem},
      {"previous key version", envelope, key, previousKeyVersion},
      {"overview tag", envelope, key, overviewTag},
      {"altered ciphertext", flippedCiphertext, key, detailsTag},
      {"altered nonce", flippedNonce, key, detailsTag},
      {"malformed base64", badBase64, key, detailsTag},
      {"short nonce", shortNonce, key, detailsTag},
      {"shorter than a tag", tooShort, key, detailsTag},
      {"short key", envelope, ByteView(key).first(16), detailsTag},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decryptMessage(c.envelope, c.key, c.ad), decryptFailed) << c.name;
  }
  // The loop compared messages only; this looks at the exception's type and its name.
  try {
    decryptBytes(otherKey, envelope, detailsTag);
  } catch (const DecryptError& e) {
    EXPECT_STREQ(e.name(), "DecryptError");
  }
}

TEST_F(EnvelopeFixture, VersionIsCheckedBeforeAnythingElse) {
  Envelope v2 = envelope;
  v2.v = 2;
  v2.c = "garbage that would otherwise be a DecryptError";
  EXPECT_EQ(decryptMessage(v2, key, detailsTag), unsupported);
  EXPECT_THROW(decryptBytes(key, v2, detailsTag), zqr::protocol::UnsupportedVersionError);

  for (const char* json : {R"({"v":2,"n":"AAAA","c":"AAAA"})", R"({"n":"AAAA","c":"AAAA"})",
                           R"({"v":"1","n":"AAAA","c":"AAAA"})", "null", "[1]", "\"text\""}) {
    EXPECT_EQ(errorMessageOf([&] { envelopeFromJson(nlohmann::json::parse(json)); }), unsupported)
        << json;
  }
  EXPECT_EQ(errorMessageOf([] { envelopeFromJson(nlohmann::json::parse(R"({"v":1,"n":5})")); }),
            decryptFailed);
  EXPECT_NO_THROW(envelopeFromJson(nlohmann::json::parse(R"({"v":1.0,"n":"","c":""})")));
}

TEST_F(EnvelopeFixture, JsonValuesRoundTrip) {
  const nlohmann::json value = {{"title", "Bank \u00e9\u2019"}, {"n", 3}, {"tags", {"a", "b"}}};
  const Envelope sealed = encryptJson(key, value, detailsTag);
  EXPECT_EQ(decryptJson(key, sealed, detailsTag), value);
  EXPECT_EQ(decodeText(decryptBytes(key, sealed, detailsTag)), value.dump());

  // Plain nlohmann::json sorts its keys and would give a before z; the ordered type has to keep z
  // first through sealing and opening.
  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = 2;
  const Envelope orderedSealed = encryptJson(key, ordered, detailsTag);
  EXPECT_EQ(decryptOrderedJson(key, orderedSealed, detailsTag).dump(), R"({"z":1,"a":2})");
}

// Decryption succeeds here, so the parser's own exception comes through instead of a DecryptError.
TEST_F(EnvelopeFixture, TextThatIsNotJsonThrowsTheParserError) {
  const Envelope notJson = encryptBytes(key, encodeText("{not json"), detailsTag);
  EXPECT_THROW(decryptJson(key, notJson, detailsTag), nlohmann::json::parse_error);
}
