#pragma once
// Attachment encryption: libsodium's XChaCha20-Poly1305 secret stream in 64 KiB chunks.
// Layout: 24-byte header, then each chunk's ciphertext (plaintext + 17 bytes); the last
// chunk, and only it, carries the final tag. An empty file is one empty final chunk.

#include <cstddef>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

inline constexpr std::size_t fileChunkSize = 65536;

// The encrypted length of a plaintext of `plaintextLength` bytes.
std::size_t encryptedFileSize(std::size_t plaintextLength) noexcept;

// `key` is a fresh newSymmetricKey() per file, never reused.
Bytes encryptFile(ByteView key, ByteView plaintext);
// Throws "Attachment is damaged or the key is wrong" when a chunk fails authentication and
// "Attachment is truncated" when the data ends before the final chunk or continues after it.
SecretBytes decryptFile(ByteView key, ByteView encrypted);

}  // namespace zqr::crypto
