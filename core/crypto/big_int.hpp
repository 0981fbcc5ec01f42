#pragma once
// Unsigned big integers for SRP, over OpenSSL's BIGNUM (kept out of this header).

#include <cstddef>
#include <optional>
#include <string_view>

#include "crypto/bytes.hpp"

struct bignum_st;

namespace zqr::crypto {

// Owns one BIGNUM; clears its digits when destroyed, since most hold secrets (a, b, x, S).
class BigInt {
 public:
  BigInt();  // zero
  explicit BigInt(bignum_st* owned) noexcept : bn_(owned) {}
  BigInt(const BigInt& other);
  BigInt(BigInt&& other) noexcept;
  BigInt& operator=(BigInt other) noexcept;
  ~BigInt();

  static BigInt fromWord(unsigned long value);
  // Big-endian hexadecimal digits; throws std::invalid_argument on anything else.
  static BigInt fromHex(std::string_view hex);

  bool isZero() const noexcept;
  std::size_t byteLength() const noexcept;
  int compare(const BigInt& other) const noexcept;  // <0, 0, >0
  bool operator==(const BigInt& other) const noexcept { return compare(other) == 0; }

  bignum_st* get() const noexcept { return bn_; }

 private:
  bignum_st* bn_ = nullptr;
};

// Big-endian; the empty input gives 0.
BigInt bytesToBigInt(ByteView bytes);
// Minimal big-endian form (zero gives one zero byte), or left-padded to exactly `length`
// bytes; throws "integer too large for length" when the value does not fit.
Bytes bigIntToBytes(const BigInt& value, std::optional<std::size_t> length = std::nullopt);
SecretBytes bigIntToSecretBytes(const BigInt& value, std::size_t length);

}  // namespace zqr::crypto
