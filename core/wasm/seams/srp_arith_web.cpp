// The SRP group's modular arithmetic on the web, in JavaScript's BigInt (the native build's is
// core/crypto/srp_arith_openssl.cpp). JavaScript cannot wipe its temporaries or promise constant
// time; the exponentiation (js_bridge.js) at least does the same operations for every exponent
// of a length.
#include <emscripten.h>

#include "crypto/srp_group.hpp"
#include "wasm/seams/big_number.hpp"
#include "wasm/seams/js_memory.hpp"

namespace {

// op as zqrSrpArith (js_bridge.js) takes it.
EM_JS(void*, zqr_js_srp_arith, (int op, const void* a, std::size_t aLength, const void* b, std::size_t bLength,
                                const void* c, std::size_t cLength, const void* n, std::size_t nLength,
                                std::size_t* outLength), {
  var out = zqrSrpArith(op, zqrReadBigInt(a, aLength), zqrReadBigInt(b, bLength), zqrReadBigInt(c, cLength),
                        zqrReadBigInt(n, nLength));
  return zqrWriteBigInt(out, outLength);
});

using zqr::crypto::BigInt;

// Runs one operation with the group prime as modulus. Operands an operation does not use default
// to zero, which travels as a length of 0. Those default temporaries live until the caller's full
// expression ends, so the references to their digits stay valid during the call.
BigInt arith(int op, const BigInt& a, const BigInt& b = BigInt(), const BigInt& c = BigInt()) {
  const auto& n = zqr::crypto::srp::groupN().get()->digits;
  const auto& ad = a.get()->digits;
  const auto& bd = b.get()->digits;
  const auto& cd = c.get()->digits;
  std::size_t length = 0;
  // The pointers lead straight into the operands' digit storage, which the call reads before it
  // returns; nothing may free or resize it meanwhile.
  void* out = zqr_js_srp_arith(op, ad.data(), ad.size(), bd.data(), bd.size(), cd.data(), cd.size(), n.data(),
                               n.size(), &length);
  // The bytes are adopted without trimming, unlike in bytesToBigInt, so zqrWriteBigInt has to
  // return minimal digits, and none for zero. Otherwise isZero and compare would give wrong
  // answers. The new BigInt owns the bignum_st.
  return BigInt(new bignum_st{zqr::wasm::takeFromJs<zqr::crypto::SecretBytes>(out, length)});
}

}  // namespace

namespace zqr::crypto::srp {

// RFC 3526's 4096-bit MODP prime.
const BigInt& groupN() {
  // Parsed on the first call and shared by reference afterwards. Changing a single digit changes
  // the modulus of every operation below, and results would no longer match a peer using the same
  // group.
  static const BigInt n = BigInt::fromHex(
      "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
      "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
      "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
      "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
      "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
      "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
      "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
      "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
      "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6"
      "287C59474E6BC05D99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
      "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF"
  );
  return n;
}

// The numbers 0 to 5 are a contract with zqrSrpArith, so both sides must change together.
BigInt reduce(const BigInt& value) { return arith(0, value); }
BigInt powSecret(const BigInt& base, const BigInt& exponent) { return arith(1, base, exponent); }
// Takes the same path as powSecret, so a public exponent gains no speed here.
BigInt powPublic(const BigInt& base, const BigInt& exponent) { return arith(1, base, exponent); }
BigInt mulMod(const BigInt& a, const BigInt& b) { return arith(2, a, b); }
BigInt addMod(const BigInt& a, const BigInt& b) { return arith(3, a, b); }
// BigInt has no sign, so the JavaScript side must return a residue: modulo 23, 3 - 5 has to come
// back as 21.
BigInt subMod(const BigInt& a, const BigInt& b) { return arith(4, a, b); }
BigInt mulAdd(const BigInt& a, const BigInt& b, const BigInt& c) { return arith(5, a, b, c); }

}  // namespace zqr::crypto::srp
