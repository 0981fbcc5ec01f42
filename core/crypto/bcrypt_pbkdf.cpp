// bcrypt_pbkdf after its published description (OpenBSD's bcrypt_pbkdf(3)), over a Blowfish of our
// own: OpenSSL's Blowfish has no salted key schedule ("EksBlowfish") and libsodium has none at all.
#include "crypto/bcrypt_pbkdf.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace zqr::crypto {
namespace blowfish_tables {
extern const std::uint32_t kPi[1042];
}

namespace {

struct Blowfish {
  std::uint32_t p[18];
  std::uint32_t s[4][256];

  Blowfish() {
    std::memcpy(p, blowfish_tables::kPi, sizeof p);
    std::memcpy(s, blowfish_tables::kPi + 18, sizeof s);
  }
  ~Blowfish() { wipeMemory(this, sizeof *this); }

  std::uint32_t f(std::uint32_t x) const {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
  }
  void encipher(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left ^ p[0], r = right;
    for (int i = 1; i <= 16; i += 2) {
      r ^= f(l) ^ p[i];
      l ^= f(r) ^ p[i + 1];
    }
    left = r ^ p[17];
    right = l;
  }
  // Four bytes of `data` taken cyclically from `at`, big-endian.
  static std::uint32_t streamWord(ByteView data, std::size_t& at) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i, ++at) {
      if (at >= data.size()) at = 0;
      word = (word << 8) | data[at];
    }
    return word;
  }
  // The key schedule with the key mixed in, and (for the salted schedule) `data` folded into
  // every block it encrypts.
  void expand(ByteView key, ByteView data) {
    std::size_t at = 0;
    for (auto& word : p) word ^= streamWord(key, at);
    at = 0;
    std::uint32_t left = 0, right = 0;
    auto next = [&](std::uint32_t& a, std::uint32_t& b) {
      if (!data.empty()) {
        left ^= streamWord(data, at);
        right ^= streamWord(data, at);
      }
      encipher(left, right);
      a = left;
      b = right;
    };
    for (int i = 0; i < 18; i += 2) next(p[i], p[i + 1]);
    for (auto& box : s)
      for (int k = 0; k < 256; k += 2) next(box[k], box[k + 1]);
  }
};

constexpr std::size_t kHashBytes = 32;

// SHA-512 into wiping memory: the digests here stand for the passphrase.
SecretBytes sha512Secret(ByteView data) {
  SecretBytes out(crypto_hash_sha512_BYTES);
  crypto_hash_sha512(out.data(), data.data(), data.size());
  return out;
}

// bcrypt's core over two SHA-512 digests: the salted schedule, 64 rounds of alternating
// re-keying, then "OxychromaticBlowfishSwatDynamite" encrypted 64 times; words out little-endian.
std::array<std::uint8_t, kHashBytes> bcryptHash(ByteView sha2pass, ByteView sha2salt) {
  Blowfish state;
  state.expand(sha2pass, sha2salt);
  for (int i = 0; i < 64; ++i) {
    state.expand(sha2salt, {});
    state.expand(sha2pass, {});
  }
  static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
  const ByteView text(reinterpret_cast<const std::uint8_t*>(kText), kHashBytes);
  std::uint32_t words[8];
  std::size_t at = 0;
  for (auto& word : words) word = Blowfish::streamWord(text, at);
  for (int i = 0; i < 64; ++i)
    for (int b = 0; b < 8; b += 2) state.encipher(words[b], words[b + 1]);
  std::array<std::uint8_t, kHashBytes> out{};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
  wipeMemory(words, sizeof words);
  return out;
}

}  // namespace

SecretBytes bcryptPbkdf(ByteView passphrase, ByteView salt, std::uint32_t rounds, std::size_t length) {
  if (rounds < 1 || length == 0 || length > kHashBytes * kHashBytes || salt.empty() || salt.size() > (1u << 20))
    throw std::invalid_argument("bcrypt_pbkdf: bad parameters");
  const SecretBytes sha2pass = sha512Secret(passphrase);
  const std::size_t stride = (length + kHashBytes - 1) / kHashBytes;
  std::size_t amount = (length + stride - 1) / stride;
  SecretBytes key(length);
  SecretBytes countSalt(salt.begin(), salt.end());
  countSalt.resize(salt.size() + 4);
  std::size_t remaining = length;
  for (std::uint32_t count = 1; remaining > 0; ++count) {
    for (int k = 0; k < 4; ++k) countSalt[salt.size() + k] = static_cast<std::uint8_t>(count >> (24 - 8 * k));
    SecretBytes sha2salt = sha512Secret(countSalt);
    auto block = bcryptHash(sha2pass, sha2salt);
    auto out = block;
    for (std::uint32_t r = 1; r < rounds; ++r) {
      sha2salt = sha512Secret(block);
      block = bcryptHash(sha2pass, sha2salt);
      for (std::size_t i = 0; i < kHashBytes; ++i) out[i] ^= block[i];
    }
    // The output bytes are spread: byte i of this block lands at i * stride + (count - 1).
    amount = std::min(amount, remaining);
    std::size_t i = 0;
    for (; i < amount; ++i) {
      const std::size_t dest = i * stride + (count - 1);
      if (dest >= length) break;
      key[dest] = out[i];
    }
    remaining -= i;
    wipeMemory(block.data(), block.size());
    wipeMemory(out.data(), out.size());
  }
  return key;
}

}  // namespace zqr::crypto
