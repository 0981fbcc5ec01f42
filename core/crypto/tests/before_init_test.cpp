// Runs without initSodium(): libsodium constructions must refuse, pure encodings must work.
#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"
#include "crypto/key_set.hpp"
#include "error_message.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::errorMessageOf;

// Needs a process in which nothing has started libsodium: its initialisation lasts for the whole
// process, so another test that started it would make these refusals disappear.
TEST(BeforeInitSodium, CryptoOperationsRefuseAndEncodingsWork) {
  const char* const notStarted = "Call initSodium() first";
  EXPECT_EQ(errorMessageOf([] { newSymmetricKey(); }), notStarted);
  EXPECT_EQ(errorMessageOf([] { newId(); }), notStarted);
  EXPECT_EQ(errorMessageOf([] { newKeySet(); }), notStarted);
  // The key has the proper 32 bytes, so the refusal cannot come from a length check.
  EXPECT_EQ(errorMessageOf([] { encryptBytes(Bytes(32, 1), Bytes{1}, Bytes{}); }), notStarted);
  // Verification reports through its result rather than by throwing.
  EXPECT_FALSE(verifyDetached(Bytes{1}, toBase64(Bytes(64, 0)), Bytes(32, 0)));

  EXPECT_EQ(toBase64(encodeText("Man")), "TWFu");
  EXPECT_EQ(toHex(sha256(Bytes{})).substr(0, 8), "e3b0c442");
}
