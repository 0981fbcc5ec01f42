#pragma once
// Text, base64, hex and byte-string helpers used by every wire format.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

// Malformed base64 handed to fromBase64.
class Base64Error : public std::invalid_argument {
 public:
  Base64Error() : std::invalid_argument("The string to be decoded is not correctly encoded.") {}
};

Bytes encodeText(std::string_view text);
// UTF-8 text; ill-formed sequences become U+FFFD, so the result is always valid UTF-8.
std::string decodeText(ByteView bytes);

// The arguments joined in order.
Bytes concatBytes(std::initializer_list<ByteView> parts);
SecretBytes concatSecret(std::initializer_list<ByteView> parts);

// Standard alphabet with '=' padding; the empty input gives "".
std::string toBase64(ByteView bytes);
// Same, into wiping memory: for keys written into a JSON text.
SecretString secretToBase64(ByteView bytes);
// Accepts the standard and the URL-safe alphabet, with or without padding.
// Throws Base64Error on anything else.
Bytes fromBase64(std::string_view text);
// Same, into wiping memory: for keys that travel as base64.
SecretBytes secretFromBase64(std::string_view text);
// URL-safe alphabet without padding.
std::string toBase64Url(ByteView bytes);

// Lowercase, two digits per byte.
std::string toHex(ByteView bytes);
std::string toHexUpper(ByteView bytes);

// False at once for different lengths; otherwise compares every byte (no early exit).
bool constantTimeEqual(ByteView a, ByteView b) noexcept;

}  // namespace zqr::crypto
