// SHA-1 and HMAC over any digest for the web build, without OpenSSL: SHA-1 (FIPS 180-4) here,
// SHA-256 and SHA-512 from libsodium (the native build's are core/crypto/hashes_openssl.cpp).
#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "crypto/hashes.hpp"

namespace zqr::crypto {
namespace {

// Computes SHA-1 incrementally and builds HMAC on top of it. update gathers bytes into a 64-byte
// block and compresses each full one into the running state; finish sends its padding through the
// same path, then writes out the state. An object serves one message, since finish does not reset
// it, so the HMAC code uses separate inner and outer instances.
class Sha1 {
 public:
  void update(ByteView data) {
    for (std::uint8_t byte : data) {
      block_[filled_++] = byte;
      ++length_;
      if (filled_ == 64) compress();
    }
  }

  Bytes finish() {
    // Taken before the padding, because update counts padding bytes in length_ too.
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t one = 0x80;
    const std::uint8_t zero = 0;
    // The padding may spill into another block: with 60 bytes waiting, the marker and three zeros
    // complete this block, and 56 zeros then start the next.
    update(ByteView(&one, 1));
    while (filled_ != 56) update(ByteView(&zero, 1));
    // Fills bytes 56 to 63 directly, high byte first. This bypasses update, so the full block has
    // to be compressed by hand afterwards.
    for (int shift = 56; shift >= 0; shift -= 8) {
      block_[filled_++] = static_cast<std::uint8_t>(bits >> shift);
    }
    compress();
    Bytes out;
    for (std::uint32_t word : state_)
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
    // The block may still hold the end of a secret message.
    wipeMemory(block_.data(), block_.size());
    return out;
  }

 private:
  // n must stay between 1 and 31, as a shift by 32 is undefined; the callers use 1, 5 and 30.
  static std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  void compress() {
    std::array<std::uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i) {
      w[i] = static_cast<std::uint32_t>(block_[4 * i]) << 24 | static_cast<std::uint32_t>(block_[4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
      else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
      else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
      else { f = b ^ c ^ d; k = 0xCA62C1D6; }
      // The sum relies on unsigned 32-bit wraparound.
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d; d = c; c = rotl(b, 30); b = a; a = t;
    }
    state_[0] += a; state_[1] += b; state_[2] += c; state_[3] += d; state_[4] += e;
    // The schedule begins as a copy of the block, which for HMAC is the padded key.
    wipeMemory(w.data(), sizeof w);
    filled_ = 0;
  }

  std::array<std::uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;
};

// RFC 2104 over SHA-1 (64-byte blocks).
SecretBytes hmacSha1Of(ByteView key, ByteView message) {
  SecretBytes blockKey(64, 0);
  // A longer key is replaced by its 20-byte digest; a key of exactly 64 bytes is used as it is.
  // The rest of blockKey stays zero.
  if (key.size() > 64) {
    const Bytes digest = sha1(key);
    std::copy(digest.begin(), digest.end(), blockKey.begin());
  } else {
    std::copy(key.begin(), key.end(), blockKey.begin());
  }
  SecretBytes pad(64);
  Sha1 inner;
  for (std::size_t i = 0; i < 64; ++i) pad[i] = blockKey[i] ^ 0x36;
  inner.update(pad);
  inner.update(message);
  const Bytes innerDigest = inner.finish();
  Sha1 outer;
  // Derived from blockKey again, not from the inner pad, which this overwrites.
  for (std::size_t i = 0; i < 64; ++i) pad[i] = blockKey[i] ^ 0x5c;
  outer.update(pad);
  outer.update(innerDigest);
  const Bytes digest = outer.finish();
  return SecretBytes(digest.begin(), digest.end());
}

}  // namespace

Bytes sha1(ByteView data) {
  Sha1 hash;
  hash.update(data);
  return hash.finish();
}

SecretBytes hmac(HashAlgorithm algorithm, ByteView key, ByteView message) {
  // An empty view may carry a null pointer, so libsodium gets the address of this byte with a
  // length of 0 instead.
  static const std::uint8_t nothing = 0;
  const std::uint8_t* keyData = key.empty() ? &nothing : key.data();
  switch (algorithm) {
    case HashAlgorithm::sha1:
      return hmacSha1Of(key, message);
    case HashAlgorithm::sha256: {
      SecretBytes out(crypto_auth_hmacsha256_BYTES);
      crypto_auth_hmacsha256_state state;
      crypto_auth_hmacsha256_init(&state, keyData, key.size());
      crypto_auth_hmacsha256_update(&state, message.empty() ? &nothing : message.data(), message.size());
      crypto_auth_hmacsha256_final(&state, out.data());
      // The state is derived from the key, so it is wiped before it leaves scope.
      wipeMemory(&state, sizeof state);
      return out;
    }
    case HashAlgorithm::sha512: {
      SecretBytes out(crypto_auth_hmacsha512_BYTES);
      crypto_auth_hmacsha512_state state;
      crypto_auth_hmacsha512_init(&state, keyData, key.size());
      crypto_auth_hmacsha512_update(&state, message.empty() ? &nothing : message.data(), message.size());
      crypto_auth_hmacsha512_final(&state, out.data());
      wipeMemory(&state, sizeof state);
      return out;
    }
  }
  throw std::invalid_argument("unknown hash algorithm");
}

}  // namespace zqr::crypto
