/*
 * Wraps an OpenSSL BIGNUM in a value type with a single owner and converts it to and from
 * big-endian bytes and hexadecimal text. Copies duplicate the number, while moves hand over the
 * pointer and leave null behind, so a moved-from value should only be destroyed or assigned to.
 * Failed allocations surface as std::bad_alloc.
 */
#include "crypto/big_int.hpp"

#include <openssl/bn.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace zqr::crypto {
namespace {

BIGNUM* checked(BIGNUM* bn) {
  if (bn == nullptr) throw std::bad_alloc();
  return bn;
}

std::size_t outputLength(const BigInt& value, std::optional<std::size_t> length) {
  // Zero has a byte length of 0 but is written as one zero byte.
  const std::size_t minimal = std::max<std::size_t>(1, value.byteLength());
  if (!length) return minimal;
  if (value.byteLength() > *length) throw std::runtime_error("integer too large for length");
  return *length;
}

template <class Out>
Out toBytesOf(const BigInt& value, std::optional<std::size_t> length) {
  Out out(outputLength(value, length));
  if (BN_bn2binpad(value.get(), out.data(), static_cast<int>(out.size())) < 0) {
    throw std::runtime_error("integer too large for length");
  }
  return out;
}

}  // namespace

BigInt::BigInt() : bn_(checked(BN_new())) {}
BigInt::BigInt(const BigInt& other) : bn_(checked(BN_dup(other.bn_))) {}
BigInt::BigInt(BigInt&& other) noexcept : bn_(other.bn_) { other.bn_ = nullptr; }
// Taking the argument by value serves both copy and move. After the swap, other holds the old
// number and clears it on destruction.
BigInt& BigInt::operator=(BigInt other) noexcept {
  std::swap(bn_, other.bn_);
  return *this;
}
// BN_clear_free accepts null, which moved-from values rely on.
BigInt::~BigInt() { BN_clear_free(bn_); }

BigInt BigInt::fromWord(unsigned long value) {
  BigInt out;
  if (BN_set_word(out.bn_, value) != 1) throw std::bad_alloc();
  return out;
}

BigInt BigInt::fromHex(std::string_view hex) {
  const std::string text(hex);
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw std::invalid_argument("not a hexadecimal number");
  }
  BIGNUM* bn = nullptr;
  // BN_hex2bn returns the number of digits it read. It would also accept a leading minus, which
  // the check above rules out.
  if (BN_hex2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(bn);
    throw std::invalid_argument("not a hexadecimal number");
  }
  return BigInt(bn);
}

bool BigInt::isZero() const noexcept { return BN_is_zero(bn_) == 1; }
std::size_t BigInt::byteLength() const noexcept {
  return static_cast<std::size_t>(BN_num_bytes(bn_));
}
int BigInt::compare(const BigInt& other) const noexcept { return BN_cmp(bn_, other.bn_); }

BigInt bytesToBigInt(ByteView bytes) {
  if (bytes.empty()) return BigInt();
  return BigInt(checked(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)));
}

Bytes bigIntToBytes(const BigInt& value, std::optional<std::size_t> length) {
  return toBytesOf<Bytes>(value, length);
}

SecretBytes bigIntToSecretBytes(const BigInt& value, std::size_t length) {
  return toBytesOf<SecretBytes>(value, length);
}

}  // namespace zqr::crypto
