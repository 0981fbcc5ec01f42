#pragma once
// The SRP-6a group and arithmetic shared by the client and the service side:
// RFC 5054's 4096-bit prime N, g = 5, H = SHA-256, every integer PADded to 512 bytes.

#include <cstddef>

#include "crypto/big_int.hpp"
#include "crypto/bytes.hpp"

namespace zqr::crypto::srp {

inline constexpr std::size_t padLength = 512;

const BigInt& groupN();
const BigInt& groupG();
// k = H(PAD(N) || PAD(g)).
const BigInt& multiplierK();

// Big-endian bytes left-padded to exactly 512 bytes.
Bytes pad(const BigInt& value);
SecretBytes padSecret(const BigInt& value);

// value mod N, always from 0 to N - 1.
BigInt reduce(const BigInt& value);
// base^exponent mod N in constant time (the exponent is a secret).
BigInt powSecret(const BigInt& base, const BigInt& exponent);
// base^exponent mod N for a public exponent.
BigInt powPublic(const BigInt& base, const BigInt& exponent);
BigInt mulMod(const BigInt& a, const BigInt& b);
BigInt addMod(const BigInt& a, const BigInt& b);
BigInt subMod(const BigInt& a, const BigInt& b);
// a + b*c, not reduced (the client's exponent a + u*x).
BigInt mulAdd(const BigInt& a, const BigInt& b, const BigInt& c);

// u = H(PAD(A) || PAD(B)).
BigInt scrambler(ByteView paddedA, ByteView paddedB);
// K = H(PAD(S)).
SecretBytes sessionKey(const BigInt& S);
// M1 = H(PAD(A) || PAD(B) || K).
Bytes clientProof(ByteView paddedA, ByteView paddedB, ByteView K);
// M2 = H(PAD(A) || M1 || K).
Bytes serverProof(ByteView paddedA, ByteView M1, ByteView K);

}  // namespace zqr::crypto::srp
