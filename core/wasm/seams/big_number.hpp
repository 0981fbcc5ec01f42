#pragma once
// The web build's BigInt digits: minimal big-endian bytes (zero has none) in wiping memory,
// since most values are secrets. The arithmetic runs in JavaScript's BigInt (srp_arith_web.cpp).
#include "crypto/bytes.hpp"

struct bignum_st {
  zqr::crypto::SecretBytes digits;
};
