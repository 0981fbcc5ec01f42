#pragma once
// OpenSSH's bcrypt_pbkdf: the key derivation that protects passphrase-encrypted OpenSSH private
// keys (PBKDF2-like rounds over a bcrypt hash of SHA-512 digests, on Blowfish's expensive key schedule).
#include <cstdint>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

// `length` bytes from the passphrase and salt after `rounds` rounds (OpenSSH writes 16).
SecretBytes bcryptPbkdf(ByteView passphrase, ByteView salt, std::uint32_t rounds, std::size_t length);

}  // namespace zqr::crypto
