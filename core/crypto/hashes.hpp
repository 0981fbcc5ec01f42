#pragma once
// Digests, HMAC and HKDF as the published standards define them.

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

Bytes sha256(ByteView data);
// SHA-256 into wiping memory, for digests that are keys (the SRP session key).
SecretBytes sha256Secret(ByteView data);
Bytes sha512(ByteView data);
Bytes sha1(ByteView data);
// SHA-1 as upper-case hex (breach range queries).
std::string sha1Hex(ByteView data);

enum class HashAlgorithm { sha1, sha256, sha512 };

// HMAC (RFC 2104) with any key length.
SecretBytes hmac(HashAlgorithm algorithm, ByteView key, ByteView message);
SecretBytes hmacSha1(ByteView key, ByteView message);
SecretBytes hmacSha256(ByteView key, ByteView message);
SecretBytes hmacSha512(ByteView key, ByteView message);

// HKDF-SHA-256 (RFC 5869): extract, then expand to `length` bytes (at most 255 * 32).
// An empty salt is HMAC with an empty key, which equals the RFC's 32 zero bytes.
SecretBytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);
// The 32-byte HKDF-SHA-256 every derivation uses, with a text info ("zqr/auk/v1" ...).
SecretBytes hkdfKey(ByteView inputKeyMaterial, ByteView salt, std::string_view info);

// Unkeyed BLAKE2b (RFC 7693) with the digest length set in the parameter block (1 to 64),
// so a 10-byte digest is not the start of a longer one.
Bytes blake2b(ByteView data, std::size_t digestLength);

}  // namespace zqr::crypto
