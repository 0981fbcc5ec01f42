/*
 * Computes digests, HMACs and derived keys, mostly through libsodium. The HMAC-SHA-256 helper
 * takes its message in parts and serves both the public HMAC and the two stages of HKDF, while the
 * SHA-1 and SHA-512 variants go through the general hmac. Results that may serve as keys are
 * returned in wiping memory, plain digests in ordinary Bytes.
 */
#include "crypto/hashes.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "crypto/encoding.hpp"

namespace zqr::crypto {
namespace {

// One HMAC-SHA-256 over several parts, written into `out` (32 bytes).
void hmacSha256Parts(ByteView key, std::initializer_list<ByteView> parts, std::uint8_t* out) {
  // libsodium declares its pointers non-null, even for empty input.
  static const std::uint8_t nothing = 0;
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.empty() ? &nothing : key.data(), key.size());
  // The parts are hashed as if joined, with nothing marking where one ends, so {"ab", "c"} and
  // {"a", "bc"} give the same result.
  for (auto part : parts) {
    if (!part.empty()) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  }
  crypto_auth_hmacsha256_final(&state, out);
  // The state is derived from the key and lives on the stack, where no allocator would wipe it.
  wipeMemory(&state, sizeof state);
}

}  // namespace

Bytes sha256(ByteView data) {
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

SecretBytes sha256Secret(ByteView data) {
  SecretBytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

Bytes sha512(ByteView data) {
  Bytes out(crypto_hash_sha512_BYTES);
  crypto_hash_sha512(out.data(), data.data(), data.size());
  return out;
}

std::string sha1Hex(ByteView data) { return toHexUpper(sha1(data)); }

SecretBytes hmacSha1(ByteView key, ByteView message) {
  return hmac(HashAlgorithm::sha1, key, message);
}
SecretBytes hmacSha256(ByteView key, ByteView message) {
  SecretBytes out(crypto_auth_hmacsha256_BYTES);
  hmacSha256Parts(key, {message}, out.data());
  return out;
}
SecretBytes hmacSha512(ByteView key, ByteView message) {
  return hmac(HashAlgorithm::sha512, key, message);
}

SecretBytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info,
                       std::size_t length) {
  constexpr std::size_t hashLength = crypto_auth_hmacsha256_BYTES;
  // The block counter is a single byte starting at 1, so 255 blocks, or 8160 bytes, is the most it
  // can number without repeating.
  if (length > 255 * hashLength) throw std::invalid_argument("HKDF output too long");
  SecretBytes prk(hashLength);
  // In the extract step the salt is the HMAC key and the input key material is the message, not
  // the other way round.
  hmacSha256Parts(salt, {inputKeyMaterial}, prk.data());

  SecretBytes out(length);
  SecretBytes block(hashLength);
  ByteView previous;
  for (std::size_t offset = 0, counter = 1; offset < length; ++counter) {
    const std::uint8_t counterByte = static_cast<std::uint8_t>(counter);
    // Each block is the HMAC of the previous block, the info and the counter; for the first,
    // `previous` is empty. From the second round on, `previous` views `block` itself, which works
    // because the helper reads all its parts before it writes the output.
    hmacSha256Parts(prk, {previous, info, ByteView(&counterByte, 1)}, block.data());
    // The last block is cut to what is still needed: a length of 42 takes 32 bytes and then 10. A
    // length of 0 skips the loop and gives an empty result.
    const std::size_t take = std::min(hashLength, length - offset);
    std::copy_n(block.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += take;
    previous = block;
  }
  return out;
}

SecretBytes hkdfKey(ByteView inputKeyMaterial, ByteView salt, std::string_view info) {
  return hkdfSha256(inputKeyMaterial, salt, textBytes(info), 32);
}

Bytes blake2b(ByteView data, std::size_t digestLength) {
  // libsodium's advisory minimum is 16, but the BLAKE2b core accepts any length from 1.
  if (digestLength < 1 || digestLength > crypto_generichash_BYTES_MAX) {
    throw std::invalid_argument("BLAKE2b digest length must be 1 to 64 bytes");
  }
  Bytes out(digestLength);
  // The null key selects the unkeyed hash. The requested length is passed to the hash itself
  // instead of cutting down a longer digest.
  if (crypto_generichash(out.data(), out.size(), data.data(), data.size(), nullptr, 0) != 0) {
    throw std::runtime_error("BLAKE2b failed");
  }
  return out;
}

}  // namespace zqr::crypto
