/*
 * Runs the service's half of an SRP-6a sign-in. The constructor fixes v, b and B, and verify
 * combines them with the client's A to rebuild the session key and compare proofs. A malformed
 * exchange throws, while a wrong proof gives an empty result.
 */
#include "crypto/srp_server.hpp"

#include <stdexcept>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "crypto/srp_group.hpp"

namespace zqr::crypto {

// Members initialise in declaration order, so bBytes_ must stay declared before b_, which is read
// from it.
SrpServerSession::SrpServerSession(ByteView verifier, std::optional<ByteView> b)
    : v_(srp::reduce(bytesToBigInt(verifier))),
      bBytes_(b ? toSecret(*b) : randomSecret(64)),
      b_(bytesToBigInt(bBytes_)) {
  if (v_.isZero()) throw std::invalid_argument("SRP: invalid verifier");
  const BigInt kv = srp::mulMod(srp::multiplierK(), v_);
  B_ = srp::pad(srp::addMod(kv, srp::powSecret(srp::groupG(), b_)));
}

std::optional<Bytes> SrpServerSession::verify(ByteView A, ByteView M1) const {
  const BigInt receivedA = bytesToBigInt(A);
  const BigInt clientA = srp::reduce(receivedA);
  // A = 0 mod N would force S = 0 and let anyone sign in without the password.
  if (clientA.isZero()) throw std::runtime_error("SRP: invalid client value");
  const Bytes paddedA = srp::pad(receivedA);
  const BigInt u = srp::scrambler(paddedA, B_);
  if (u.isZero()) throw std::runtime_error("SRP: invalid scrambling parameter");

  // With v = g^x, (A * v^u)^b is g^(b(a + ux)), the client's S. u is public, so only the power by
  // b goes through powSecret.
  const BigInt base = srp::mulMod(clientA, srp::powPublic(v_, u));
  const BigInt S = srp::powSecret(base, b_);
  const SecretBytes K = srp::sessionKey(S);
  if (!constantTimeEqual(srp::clientProof(paddedA, B_, K), M1)) return std::nullopt;
  return srp::serverProof(paddedA, M1, K);
}

}  // namespace zqr::crypto
