/*
 * Compares the digests, HMAC and HKDF with known answers, so that a consistent mistake cannot hide
 * behind a round trip. Results are compared as hex, which gives secret and plain results one
 * common form and readable failures. Besides the fixed vectors, the tests pin properties that
 * callers can rely on: accepted length ranges, how empty keys and salts behave, and that different
 * info texts give different keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "test_bytes.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::byteRange;
using zqr::crypto::testing::hexBytes;
using zqr::crypto::testing::repeated;

TEST(Digests, KnownAnswers) {
  const Bytes abc = encodeText("abc");
  EXPECT_EQ(toHex(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The secret variant must give the same digest; it may differ only in how the result is held.
  EXPECT_EQ(toHex(sha256Secret(abc)), toHex(sha256(abc)));
  EXPECT_EQ(toHex(sha256(Bytes{})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(toHex(sha1(abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Hex(encodeText("password")), "5B471832015FA1C0345C6DCA049587F81D97175B");
  EXPECT_EQ(toHex(sha512(abc)).substr(0, 32), "ddaf35a193617abacc417349ae204131");
}

TEST(Blake2b, FullLengthMatchesRfc7693AndShortLengthIsItsOwnDigest) {
  const Bytes abc = encodeText("abc");
  EXPECT_EQ(toHex(blake2b(abc, 64)),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
  // The length sits in the parameter block: not the first 10 bytes of the long digest.
  EXPECT_EQ(toHex(blake2b(abc, 10)), "3619b2e9832d748d745e");
  // BLAKE2b digests have 1 to 64 bytes, so the values just outside both ends are refused.
  EXPECT_THROW(blake2b(abc, 0), std::invalid_argument);
  EXPECT_THROW(blake2b(abc, 65), std::invalid_argument);
}

// One key and message with the expected hex for three hash functions, so that a row exercises them
// on the same input.
struct HmacCase {
  const char* name;
  Bytes key;
  Bytes message;
  const char* sha1;
  const char* sha256;
  const char* sha512;
};

TEST(Hmac, Rfc4231AndRfc2202Cases) {
  // The third key has 131 bytes, more than the 64-byte block of SHA-1 and SHA-256 and also the
  // 128-byte block of SHA-512. It therefore takes the path where HMAC hashes the key first for all
  // three.
  const HmacCase cases[] = {
      {"case 1", repeated(0x0b, 20), encodeText("Hi There"),
       "b617318655057264e28bc0b6fb378c8ef146be00",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"case 2", encodeText("Jefe"), encodeText("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"key longer than a block", repeated(0xaa, 131),
       encodeText("Test Using Larger Than Block-Size Key - Hash Key First"),
       "90d0dace1c1bdc957339307803160335bde6df2b",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure, which would otherwise show only two hex strings.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(hmacSha1(c.key, c.message)), c.sha1);
    EXPECT_EQ(toHex(hmacSha256(c.key, c.message)), c.sha256);
    // The variant that selects the algorithm at run time has to agree with the dedicated function.
    EXPECT_EQ(toHex(hmac(HashAlgorithm::sha256, c.key, c.message)), c.sha256);
    EXPECT_EQ(toHex(hmacSha512(c.key, c.message)), c.sha512);
  }
}

// HMAC fills a short key with zero bytes up to the 64-byte block, so an empty key and one of 20 or
// 32 zero bytes end up as the same block.
TEST(Hmac, EmptyKeyEqualsThirtyTwoZeroBytes) {
  const Bytes message = encodeText("message");
  EXPECT_EQ(toHex(hmacSha256(Bytes{}, message)), toHex(hmacSha256(Bytes(32, 0), message)));
  EXPECT_EQ(toHex(hmacSha1(Bytes{}, message)), toHex(hmacSha1(Bytes(20, 0), message)));
}

TEST(Hkdf, Rfc5869Sha256Cases) {
  struct Case {
    Bytes ikm, salt, info;
    std::size_t length;
    const char* okm;
  };
  // The lengths force several output blocks of 32 bytes: 42 needs two and 82 needs three, each cut
  // short at the end. The last row has neither salt nor info.
  const Case cases[] = {
      {repeated(0x0b, 22), byteRange(0x00, 13), byteRange(0xf0, 10), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {byteRange(0x00, 80), byteRange(0x60, 80), byteRange(0xb0, 80), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {repeated(0x0b, 22), Bytes{}, Bytes{}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toHex(hkdfSha256(c.ikm, c.salt, c.info, c.length)), c.okm);
  }
}

TEST(Hkdf, KeyIsTheFirst32BytesWithTextInfo) {
  const Bytes ikm = repeated(0x0b, 22);
  const auto key = hkdfKey(ikm, Bytes{}, "zqr/auk/v1");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(toHex(key), toHex(hkdfSha256(ikm, Bytes{}, encodeText("zqr/auk/v1"), 32)));
  // Same input key, other info text: this is what lets one secret yield independent keys for
  // separate purposes.
  EXPECT_NE(toHex(key), toHex(hkdfKey(ikm, Bytes{}, "zqr/srp/v1")));
  // An empty salt stands for 32 zero bytes, the length of a SHA-256 digest.
  EXPECT_EQ(toHex(hkdfKey(ikm, Bytes{}, "x")), toHex(hkdfKey(ikm, Bytes(32, 0), "x")));
  // HKDF numbers its blocks with a single byte, so 255 * 32 = 8160 bytes is the limit and 8161 is
  // refused.
  EXPECT_THROW(hkdfSha256(ikm, Bytes{}, Bytes{}, 255 * 32 + 1), std::invalid_argument);
}
