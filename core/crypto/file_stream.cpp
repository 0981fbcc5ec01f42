/*
 * Encrypts and decrypts whole attachments in memory as a libsodium secret stream. Encryption sizes
 * the output exactly, writes the header and then pushes the chunks in order, marking the last one
 * as final. Decryption reads the header, pulls the chunks in the same order and succeeds only if
 * the final tag arrives exactly at the end of the data. The stream state links each chunk to those
 * before it, so chunks cannot be handled separately or in another order.
 */
#include "crypto/file_stream.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "crypto/sodium_init.hpp"

namespace zqr::crypto {
namespace {

constexpr std::size_t headerLength = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t chunkOverhead = crypto_secretstream_xchacha20poly1305_ABYTES;

[[noreturn]] void damaged() { throw std::runtime_error("Attachment is damaged or the key is wrong"); }
[[noreturn]] void truncated() { throw std::runtime_error("Attachment is truncated"); }

// The stream state holds the derived subkey: wipe it however the operation ends.
struct StreamState {
  crypto_secretstream_xchacha20poly1305_state state;
  ~StreamState() { wipeMemory(&state, sizeof state); }
};

void checkKey(ByteView key) {
  if (key.size() != crypto_secretstream_xchacha20poly1305_KEYBYTES) {
    throw std::invalid_argument("file key must be 32 bytes");
  }
}

}  // namespace

std::size_t encryptedFileSize(std::size_t plaintextLength) noexcept {
  // Rounds up to whole chunks, with a minimum of one for the empty file. That gives 41 bytes for
  // 0, 65577 for 65536 (one chunk) and 65595 for 65537 (two chunks).
  const std::size_t chunks =
      std::max<std::size_t>(1, (plaintextLength + fileChunkSize - 1) / fileChunkSize);
  return headerLength + chunks * chunkOverhead + plaintextLength;
}

Bytes encryptFile(ByteView key, ByteView plaintext) {
  requireSodium();
  checkKey(key);
  Bytes out(encryptedFileSize(plaintext.size()));
  StreamState stream;
  crypto_secretstream_xchacha20poly1305_init_push(&stream.state, out.data(), key.data());
  std::size_t written = headerLength;
  std::size_t offset = 0;
  // The body runs before the test so that an empty plaintext still produces its one final chunk.
  do {
    const std::size_t length = std::min(fileChunkSize, plaintext.size() - offset);
    // A plaintext of exactly 65536 bytes is final in its first round, so no empty chunk follows
    // it. This has to agree with the count in encryptedFileSize, which sized `out`.
    const bool last = offset + length == plaintext.size();
    unsigned long long chunkLength = 0;
    crypto_secretstream_xchacha20poly1305_push(
        &stream.state, out.data() + written, &chunkLength, plaintext.data() + offset, length,
        nullptr, 0,
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
             : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    written += static_cast<std::size_t>(chunkLength);
    offset += length;
  } while (offset < plaintext.size());
  return out;
}

SecretBytes decryptFile(ByteView key, ByteView encrypted) {
  requireSodium();
  checkKey(key);
  if (encrypted.size() < headerLength) truncated();
  StreamState stream;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&stream.state, encrypted.data(),
                                                       key.data()) != 0) {
    damaged();
  }
  SecretBytes out;
  // An upper bound, since each chunk shrinks by its overhead. The resizes in the loop therefore
  // never move the plaintext to another buffer.
  out.reserve(encrypted.size() - headerLength);
  std::size_t offset = headerLength;
  bool finished = false;
  while (!finished && offset < encrypted.size()) {
    const std::size_t length = std::min(fileChunkSize + chunkOverhead, encrypted.size() - offset);
    // Without this, subtracting the overhead from a shorter remainder would wrap around to a huge
    // size.
    if (length < chunkOverhead) damaged();
    const std::size_t start = out.size();
    out.resize(start + length - chunkOverhead);
    unsigned long long plainLength = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&stream.state, out.data() + start,
                                                   &plainLength, &tag, encrypted.data() + offset,
                                                   length, nullptr, 0) != 0) {
      // Throwing destroys `out`, so chunks that were already decrypted are wiped and never reach
      // the caller.
      damaged();
    }
    out.resize(start + static_cast<std::size_t>(plainLength));
    offset += length;
    finished = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
  }
  // Data cut exactly between chunks, or a header alone, leaves `finished` false; bytes after the
  // final chunk leave `offset` short of the end. A cut inside a chunk has already failed in the
  // loop as damaged.
  if (!finished || offset != encrypted.size()) truncated();
  return out;
}

}  // namespace zqr::crypto
