/*
 * Carries out the client's half of the sign-in exchange. srpStart makes the secret a and the
 * public A, srpClientProof combines them with the service's B and the password-derived srpX, and
 * srpCheckServer tests the reply. The same SrpStart must serve the whole exchange, and K should be
 * relied on only after that last check succeeds.
 */
#include "crypto/srp.hpp"

#include <stdexcept>

#include "crypto/big_int.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "crypto/srp_group.hpp"

namespace zqr::crypto {

Bytes makeVerifier(ByteView srpX) {
  return srp::pad(srp::powSecret(srp::groupG(), bytesToBigInt(srpX)));
}

SrpStart srpStart(std::optional<ByteView> a) {
  SrpStart start;
  start.a = a ? toSecret(*a) : randomSecret(64);
  start.A = srp::pad(srp::powSecret(srp::groupG(), bytesToBigInt(start.a)));
  return start;
}

SrpProof srpClientProof(const SrpStart& start, ByteView B, ByteView srpX) {
  const BigInt receivedB = bytesToBigInt(B);
  const BigInt serverB = srp::reduce(receivedB);
  // A B of 0, N or 2N reduces to zero, which SRP requires the client to refuse.
  if (serverB.isZero()) throw std::runtime_error("SRP: invalid server value");
  // B is PADded again, so a value sent without its leading zero bytes hashes the same.
  const Bytes paddedB = srp::pad(receivedB);
  const BigInt u = srp::scrambler(start.A, paddedB);
  if (u.isZero()) throw std::runtime_error("SRP: invalid scrambling parameter");

  const BigInt x = bytesToBigInt(srpX);
  const BigInt v = srp::powSecret(srp::groupG(), x);
  // The service's B is k*v + g^b, so subtracting k*v leaves g^b when both sides hold the same
  // verifier. Raising that to a + u*x gives the S the service also reaches.
  const BigInt base = srp::subMod(serverB, srp::mulMod(srp::multiplierK(), v));
  const BigInt exponent = srp::mulAdd(bytesToBigInt(start.a), u, x);
  const BigInt S = srp::powSecret(base, exponent);

  SrpProof proof;
  proof.K = srp::sessionKey(S);
  proof.M1 = srp::clientProof(start.A, paddedB, proof.K);
  proof.expectedM2 = srp::serverProof(start.A, proof.M1, proof.K);
  return proof;
}

bool srpCheckServer(const SrpProof& proof, ByteView M2) noexcept {
  return constantTimeEqual(proof.expectedM2, M2);
}

}  // namespace zqr::crypto
