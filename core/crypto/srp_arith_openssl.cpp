// The SRP group's modular arithmetic over OpenSSL's BIGNUM (the native build; the web build's
// is core/wasm/seams/srp_arith_web.cpp).
#include <openssl/bn.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "crypto/srp_group.hpp"

namespace zqr::crypto::srp {
namespace {

struct CtxFree {
  void operator()(BN_CTX* ctx) const noexcept { BN_CTX_free(ctx); }
};
// A secure context: its temporaries (which see secret exponents) are cleared on release.
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

// Callers use the context as a temporary, which lives until the end of the full expression, so the
// raw pointer stays valid throughout the OpenSSL call.
Ctx newCtx() {
  Ctx ctx(BN_CTX_secure_new());
  if (!ctx) throw std::bad_alloc();
  return ctx;
}

void check(int ok) {
  // These BIGNUM functions return 1 on success and 0 on failure.
  if (ok != 1) throw std::runtime_error("SRP arithmetic failed");
}

BigInt makeN() {
  BIGNUM* n = BN_get_rfc3526_prime_4096(nullptr);
  if (n == nullptr) throw std::bad_alloc();
  // The new BIGNUM is handed to the BigInt and is not freed here.
  return BigInt(n);
}

}  // namespace

const BigInt& groupN() {
  static const BigInt n = makeN();
  return n;
}

BigInt reduce(const BigInt& value) {
  BigInt out;
  // Unlike a plain remainder, BN_nnmod does not go negative: -3 mod 7 gives 4.
  check(BN_nnmod(out.get(), value.get(), groupN().get(), newCtx().get()));
  return out;
}

BigInt powSecret(const BigInt& base, const BigInt& exponent) {
  BigInt out;
  BigInt reducedBase = reduce(base);
  // The constant-time flag has to be set on the number itself, and the caller's exponent is const,
  // so a copy carries it.
  BigInt e(exponent);
  BN_set_flags(e.get(), BN_FLG_CONSTTIME);
  check(BN_mod_exp_mont_consttime(out.get(), reducedBase.get(), e.get(), groupN().get(),
                                  newCtx().get(), nullptr));
  return out;
}

BigInt powPublic(const BigInt& base, const BigInt& exponent) {
  BigInt out;
  // The time taken here may depend on the exponent, so secret exponents belong in powSecret.
  check(BN_mod_exp(out.get(), base.get(), exponent.get(), groupN().get(), newCtx().get()));
  return out;
}

BigInt mulMod(const BigInt& a, const BigInt& b) {
  BigInt out;
  check(BN_mod_mul(out.get(), a.get(), b.get(), groupN().get(), newCtx().get()));
  return out;
}

BigInt addMod(const BigInt& a, const BigInt& b) {
  BigInt out;
  check(BN_mod_add(out.get(), a.get(), b.get(), groupN().get(), newCtx().get()));
  return out;
}

BigInt subMod(const BigInt& a, const BigInt& b) {
  BigInt out;  // BN_mod_sub reduces with BN_nnmod, so the result is never negative
  check(BN_mod_sub(out.get(), a.get(), b.get(), groupN().get(), newCtx().get()));
  return out;
}

BigInt mulAdd(const BigInt& a, const BigInt& b, const BigInt& c) {
  BigInt product;
  // The sum is an exponent, and exponents do not repeat with period N, so reducing it mod N would
  // change the power. With N = 7, base 3 and 2 + 3*4 = 14, 3^14 mod 7 is 2, but 14 mod 7 = 0 would
  // give 1.
  check(BN_mul(product.get(), b.get(), c.get(), newCtx().get()));
  BigInt out;
  check(BN_add(out.get(), a.get(), product.get()));
  return out;
}

}  // namespace zqr::crypto::srp
