#include "crypto/encoding.hpp"
#include "crypto/unicode_text.hpp"

#include <sodium.h>

#include <algorithm>

namespace zqr::crypto {
namespace {

template <class Out>
Out concatInto(std::initializer_list<ByteView> parts) {
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  Out out;
  out.reserve(total);
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Rewrites URL-safe characters and restores the padding the length implies.
SecretString normaliseBase64(std::string_view text) {
  SecretString s(text);
  std::replace(s.begin(), s.end(), '-', '+');
  std::replace(s.begin(), s.end(), '_', '/');
  if (s.size() % 4 == 2) s.append("==");
  if (s.size() % 4 == 3) s.append("=");
  return s;
}

template <class Out>
Out decodeBase64(std::string_view text) {
  SecretString s = normaliseBase64(text);
  if (s.size() % 4 != 0) throw Base64Error();
  Out out(s.size() / 4 * 3);
  std::size_t written = 0;
  const char* end = nullptr;
  // libsodium's decoder runs in constant time, which matters for keys sent as base64.
  if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != s.data() + s.size()) {
    throw Base64Error();
  }
  out.resize(written);
  return out;
}

std::string hexWith(ByteView bytes, const char* digits) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

Bytes encodeText(std::string_view text) { return toBytes(textBytes(text)); }

std::string decodeText(ByteView bytes) {
  return wellFormedUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes concatBytes(std::initializer_list<ByteView> parts) { return concatInto<Bytes>(parts); }
SecretBytes concatSecret(std::initializer_list<ByteView> parts) {
  return concatInto<SecretBytes>(parts);
}

namespace {
template <class Out>
Out encodeBase64(ByteView bytes) {
  if (bytes.empty()) return {};
  const std::size_t encodedLength =
      sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  Out out(encodedLength, '\0');  // includes the terminating NUL
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}
}  // namespace

std::string toBase64(ByteView bytes) { return encodeBase64<std::string>(bytes); }
SecretString secretToBase64(ByteView bytes) { return encodeBase64<SecretString>(bytes); }

Bytes fromBase64(std::string_view text) { return decodeBase64<Bytes>(text); }
SecretBytes secretFromBase64(std::string_view text) { return decodeBase64<SecretBytes>(text); }

std::string toBase64Url(ByteView bytes) {
  std::string s = toBase64(bytes);
  std::replace(s.begin(), s.end(), '+', '-');
  std::replace(s.begin(), s.end(), '/', '_');
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::string toHex(ByteView bytes) { return hexWith(bytes, "0123456789abcdef"); }
std::string toHexUpper(ByteView bytes) { return hexWith(bytes, "0123456789ABCDEF"); }

bool constantTimeEqual(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) return false;
  volatile std::uint8_t acc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) acc = acc | static_cast<std::uint8_t>(a[i] ^ b[i]);
  return acc == 0;
}

}  // namespace zqr::crypto
