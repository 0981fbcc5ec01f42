/*
 * Supplies the generator, the multiplier and the protocol's hashes on top of the group arithmetic.
 * Both sides must hash identical bytes, so numbers are padded to a fixed width first, and the
 * proof functions expect A and B already padded.
 */
#include "crypto/srp_group.hpp"

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"

namespace zqr::crypto::srp {

const BigInt& groupG() {
  static const BigInt g = BigInt::fromWord(5);
  return g;
}

const BigInt& multiplierK() {
  // Computed on first use and then shared. Padding turns g = 5 into 511 zero bytes and 05, so the
  // hash covers 1024 bytes.
  static const BigInt k = bytesToBigInt(sha256(concatBytes({pad(groupN()), pad(groupG())})));
  return k;
}

Bytes pad(const BigInt& value) { return bigIntToBytes(value, padLength); }
SecretBytes padSecret(const BigInt& value) { return bigIntToSecretBytes(value, padLength); }

BigInt scrambler(ByteView paddedA, ByteView paddedB) {
  return bytesToBigInt(sha256(concatBytes({paddedA, paddedB})));
}

SecretBytes sessionKey(const BigInt& S) {
  const SecretBytes paddedS = padSecret(S);
  return sha256Secret(paddedS);
}

Bytes clientProof(ByteView paddedA, ByteView paddedB, ByteView K) {
  // K is secret, so the joined input is held in a secret buffer although the resulting proof is
  // sent openly.
  return sha256(concatSecret({paddedA, paddedB, K}));
}

Bytes serverProof(ByteView paddedA, ByteView M1, ByteView K) {
  return sha256(concatSecret({paddedA, M1, K}));
}

}  // namespace zqr::crypto::srp
