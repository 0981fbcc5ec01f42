// Unsigned big integers on the web, as minimal big-endian bytes (the native build's are
// OpenSSL BIGNUMs, core/crypto/big_int.cpp).
#include <algorithm>
#include <stdexcept>

#include "crypto/big_int.hpp"
#include "wasm/seams/big_number.hpp"

namespace zqr::crypto {
namespace {

// Keeps an unsigned integer as a byte vector with no leading zero byte, so each value has one form
// and zero is the empty vector. fromWord and fromHex only assemble bytes and pass them to
// bytesToBigInt, which does the trimming. compare and isZero rely on that form, and toBytesOf adds
// leading zeros back on the way out.
void trimLeadingZeros(SecretBytes& digits) {
  const auto first = std::find_if(digits.begin(), digits.end(), [](std::uint8_t b) { return b != 0; });
  digits.erase(digits.begin(), first);
}

template <class Out>
Out toBytesOf(const BigInt& value, std::optional<std::size_t> length) {
  const SecretBytes& digits = value.get()->digits;
  const std::size_t minimal = std::max<std::size_t>(1, digits.size());
  // Without this check the copy below would start before the buffer. Zero has no digits, so it
  // fits even a length of 0.
  if (length && digits.size() > *length) throw std::runtime_error("integer too large for length");
  Out out(length ? *length : minimal, 0);
  // Right-aligned: digits 01 00 with length 4 become 00 00 01 00, and zero without a length
  // becomes a single 00.
  std::copy(digits.begin(), digits.end(), out.end() - static_cast<std::ptrdiff_t>(digits.size()));
  return out;
}

}  // namespace

BigInt::BigInt() : bn_(new bignum_st{}) {}
BigInt::BigInt(const BigInt& other) : bn_(new bignum_st{other.bn_->digits}) {}
// The source is left with a null bn_: it may be destroyed or assigned to, but isZero, compare or a
// copy of it would dereference null.
BigInt::BigInt(BigInt&& other) noexcept : bn_(other.bn_) { other.bn_ = nullptr; }
BigInt& BigInt::operator=(BigInt other) noexcept {
  std::swap(bn_, other.bn_);
  return *this;
}
BigInt::~BigInt() { delete bn_; }

BigInt BigInt::fromWord(unsigned long value) {
  Bytes bytes;
  for (; value != 0; value >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(value & 0xFF));
  return bytesToBigInt(bytes);
}

BigInt BigInt::fromHex(std::string_view hex) {
  if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    throw std::invalid_argument("not a hexadecimal number");
  }
  auto digit = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  Bytes bytes((hex.size() + 1) / 2, 0);
  // From the last digit backwards, so an odd count leaves the first byte half filled.
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const std::size_t fromEnd = hex.size() - 1 - i;
    // For "ABC", A lands in the low half of byte 0, B in the high half of byte 1 and C in its low
    // half, giving 0A BC.
    bytes[bytes.size() - 1 - fromEnd / 2] |= static_cast<std::uint8_t>(digit(hex[i]) << (fromEnd % 2 ? 4 : 0));
  }
  return bytesToBigInt(bytes);
}

bool BigInt::isZero() const noexcept { return bn_->digits.empty(); }
std::size_t BigInt::byteLength() const noexcept { return bn_->digits.size(); }
int BigInt::compare(const BigInt& other) const noexcept {
  const SecretBytes& a = bn_->digits;
  const SecretBytes& b = other.bn_->digits;
  // More bytes means a larger number only because neither side has leading zeros.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin());
  if (ia == a.end()) return 0;
  return *ia < *ib ? -1 : 1;
}

BigInt bytesToBigInt(ByteView bytes) {
  auto* bn = new bignum_st{SecretBytes(bytes.begin(), bytes.end())};
  trimLeadingZeros(bn->digits);
  return BigInt(bn);
}

Bytes bigIntToBytes(const BigInt& value, std::optional<std::size_t> length) {
  return toBytesOf<Bytes>(value, length);
}

SecretBytes bigIntToSecretBytes(const BigInt& value, std::size_t length) {
  return toBytesOf<SecretBytes>(value, length);
}

}  // namespace zqr::crypto
