/*
 * Turns fresh random bytes into text identifiers and keys, and joins a context and a version into
 * the tag that ties encrypted data to its place; newId alone mixes in a clock value.
 */
#include "crypto/ids.hpp"

#include <chrono>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"

namespace zqr::crypto {

std::string newId(std::optional<std::int64_t> unixMs) {
  const std::int64_t ms = unixMs.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  Bytes b = randomBytes(16);
  const auto time = static_cast<std::uint64_t>(ms);
  // Writes the low 48 bits of the time highest byte first, shifting by 40 down to 0, so text order
  // follows time: 0x0123456789AB starts the id with 01234567-89ab.
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (8 * (5 - i)));
  // Keeps four random bits under the version digit, so 0xC5 becomes 0x75.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x70);
  // Keeps six random bits under the variant bits 10, so 0xC5 becomes 0x85.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = toHex(b);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20, 12);
}

std::string randomToken(std::size_t length) { return toBase64Url(randomBytes(length)); }

std::string newIdempotencyKey() { return toHex(randomBytes(16)); }

Bytes domainTag(std::string_view context, std::uint64_t version) {
  std::string tag = "zqr|";
  tag.append(context);
  tag.push_back('|');
  tag.append(std::to_string(version));
  return encodeText(tag);
}

}  // namespace zqr::crypto
