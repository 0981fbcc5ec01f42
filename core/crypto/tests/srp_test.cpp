/*
 * Plays both sides of an SRP login in one process. A verifier made from the secret opens the
 * server session, whose B goes into the client's proof; A and M1 go back to verify(), and the M2
 * it returns is checked with srpCheckServer(). Some tests let the library pick the ephemeral
 * values, others pass fixed bytes so that results can be pinned. A wrong proof yields an empty
 * optional or false, while values that are zero modulo N throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/big_int.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/srp.hpp"
#include "crypto/srp_group.hpp"
#include "crypto/srp_server.hpp"
#include "error_message.hpp"
#include "test_bytes.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::byteRange;
using zqr::crypto::testing::errorMessageOf;

namespace {

// A fixed exchange, so its values can be pinned.
struct FixedExchange {
  // The pinned exchange values below depend on exactly these bytes, so changing a range means
  // computing them again.
  Bytes x = byteRange(0x80, 32);
  Bytes a = byteRange(0x01, 64);
  Bytes b = byteRange(0x41, 64);
};

}  // namespace

TEST(SrpGroup, IsRfc5054With4096Bits) {
  const std::string n = toHex(srp::pad(srp::groupN()));
  // Padding gives the full 4096 bits: 512 bytes, or 1024 hex digits. Only the first 20 and last 16
  // bytes are compared.
  ASSERT_EQ(n.size(), 1024u);
  EXPECT_EQ(n.substr(0, 40), "ffffffffffffffffc90fdaa22168c234c4c6628b");
  EXPECT_EQ(n.substr(1024 - 32), "4df435c934063199ffffffffffffffff");
  EXPECT_EQ(bigIntToBytes(srp::groupG()), Bytes{5});
}

TEST(Srp, ClientAndServerAgree) {
  const Bytes srpX = byteRange(0x10, 32);
  const Bytes verifier = makeVerifier(srpX);
  ASSERT_EQ(verifier.size(), 512u);

  const SrpServerSession server(verifier);
  const SrpStart start = srpStart();
  EXPECT_EQ(start.a.size(), 64u);
  EXPECT_EQ(start.A.size(), 512u);
  const SrpProof proof = srpClientProof(start, server.B(), srpX);
  const auto M2 = server.verify(start.A, proof.M1);
  ASSERT_TRUE(M2.has_value());
  EXPECT_TRUE(srpCheckServer(proof, *M2));

  // A service that keeps only b between the two requests rebuilds the same challenge.
  const SrpServerSession restored(verifier, ByteView(server.secretB()));
  EXPECT_EQ(restored.B(), server.B());
  EXPECT_EQ(restored.verify(start.A, proof.M1), M2);
}

TEST(Srp, WrongSecretIsRefusedAndAWrongServerProofIsNoticed) {
  const Bytes verifier = makeVerifier(byteRange(0x10, 32));
  const SrpServerSession server(verifier);
  const SrpStart start = srpStart();
  // The range starts one higher, so every byte of the secret differs. The client still computes a
  // proof without noticing; the mismatch appears only in verify().
  const SrpProof wrong = srpClientProof(start, server.B(), byteRange(0x11, 32));
  EXPECT_FALSE(server.verify(start.A, wrong.M1).has_value());

  // Starting from the value the client expects and flipping one bit makes the comparison itself
  // the only thing that can refuse it. The empty proof below must also give false, not an
  // exception.
  Bytes forged = wrong.expectedM2;
  forged[0] ^= 1;
  EXPECT_FALSE(srpCheckServer(wrong, forged));
  EXPECT_FALSE(srpCheckServer(wrong, Bytes{}));
}

TEST(Srp, FixedInputsGivePinnedValues) {
  const FixedExchange fixed;
  const SrpStart start = srpStart(ByteView(fixed.a));
  const SrpServerSession server(makeVerifier(fixed.x), ByteView(fixed.b));
  const SrpProof proof = srpClientProof(start, server.B(), fixed.x);

  // Checked once against an independent computation (Python's pow and hashlib, with N
  // rebuilt from its defining formula). The 512-byte values are pinned by their SHA-256.
  EXPECT_EQ(toHex(sha256(makeVerifier(fixed.x))), "645e94a3319585448c5d5d03fe231d192d6c375f516aa0ab6daad18a78f1f116");
  EXPECT_EQ(toHex(sha256(start.A)), "5e611dc9554ff0b0d412c68dac319192e40da1713277c4bda390fe860ae918b3");
  EXPECT_EQ(toHex(sha256(server.B())), "38340226d3d58b552b637d11be302ef629369572ad27779d00d11c640d5e3d97");
  EXPECT_EQ(toHex(proof.M1), "ccfb70c0fea7547b3c17bf48ebc9830710ea9dbcd789ab4e00ec1baea70fe906");
  EXPECT_EQ(toHex(proof.expectedM2), "b86ed70d6b8560d724ef9859c8b10564f4b45e8ffa6e21b666555b899697c20f");
  // This value comes from the group alone, so it stays the same whatever the fixed exchange holds.
  EXPECT_EQ(toHex(bigIntToBytes(srp::multiplierK())), "3509477ea9fca66eadb7cf7b1bd0eb508f54d3989a9c988006a7d0b338374dd2");

  const auto M2 = server.verify(start.A, proof.M1);
  ASSERT_TRUE(M2.has_value());
  EXPECT_EQ(toHex(*M2), toHex(proof.expectedM2));
}

TEST(Srp, ShortBGivesTheSameProof) {
  // This b makes a B whose first byte is zero; the service may send it without that byte.
  const FixedExchange fixed;
  // The range passes 255 and wraps in the byte cast: 211 to 255 fill 45 bytes, then 0 to 18 fill
  // the other 19. The next line replaces 212 at index 1.
  Bytes b = byteRange(211, 64);
  b[1] = 1;
  const SrpServerSession server(makeVerifier(fixed.x), ByteView(b));
  // Guards the premise: without a leading zero, dropping the first byte would change the number
  // and the test would prove nothing.
  ASSERT_EQ(server.B()[0], 0);
  const Bytes shortB(server.B().begin() + 1, server.B().end());
  const SrpStart start = srpStart(ByteView(fixed.a));
  const SrpProof full = srpClientProof(start, server.B(), fixed.x);
  const SrpProof shortened = srpClientProof(start, shortB, fixed.x);
  // Equal proofs from 512 and 511 bytes mean that the hashing depends on the number, not on how
  // many bytes carried it.
  EXPECT_EQ(toHex(full.M1), toHex(shortened.M1));
  EXPECT_EQ(toHex(full.expectedM2), toHex(shortened.expectedM2));
  EXPECT_TRUE(server.verify(start.A, shortened.M1).has_value());
}

TEST(Srp, RefusesServerValuesThatAreZeroModN) {
  const FixedExchange fixed;
  const SrpStart start = srpStart(ByteView(fixed.a));
  const Bytes n = srp::pad(srp::groupN());
  // Computes 0 + N * 2. N has its top bit set, so the double needs 4097 bits and comes out as 513
  // bytes, one more than a padded value.
  const Bytes twoN = bigIntToBytes(srp::mulAdd(BigInt(), srp::groupN(), BigInt::fromWord(2)));
  // Five encodings of zero modulo N: no bytes, one zero byte, 512 zero bytes, N and twice N.
  // Comparing bytes with zero would miss the last two, so the check has to reduce first.
  for (const Bytes& B : {Bytes{}, Bytes{0}, Bytes(512, 0), n, twoN}) {
    EXPECT_EQ(errorMessageOf([&] { srpClientProof(start, B, fixed.x); }), "SRP: invalid server value");
  }
}

TEST(SrpServer, RefusesClientValuesThatAreZeroModN) {
  const FixedExchange fixed;
  const SrpServerSession server(makeVerifier(fixed.x), ByteView(fixed.b));
  const Bytes n = srp::pad(srp::groupN());
  for (const Bytes& A : {Bytes{}, Bytes(512, 0), n}) {
    // The all-zero proof is wrong as well, and alone that would only return an empty optional. The
    // exception shows that the client value is judged ahead of the proof.
    EXPECT_EQ(errorMessageOf([&] { (void)server.verify(A, Bytes(32, 0)); }),
              "SRP: invalid client value");
  }
}
