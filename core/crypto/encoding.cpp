/*
 * Converts between raw bytes and their text forms, and joins and compares byte strings. The base64
 * and joining work is written once as templates over the output container, and the public
 * functions choose either an ordinary container or one that wipes itself. Base64 digits are
 * computed arithmetically in both directions, so the decoder takes characters of both alphabets
 * through one function, and toBase64Url only has to adjust the finished standard text. The decoder
 * checks the length and padding before it allocates, but reports a bad character only after the
 * last group has been processed.
 */
#include "crypto/encoding.hpp"
#include "crypto/unicode_text.hpp"

#include <algorithm>

namespace zqr::crypto {
namespace {

template <class Out>
Out concatInto(std::initializer_list<ByteView> parts) {
  // Summing first lets the single reserve cover the whole result, so no insert reallocates. For
  // SecretBytes each reallocation would mean locking, copying and wiping another buffer.
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  Out out;
  out.reserve(total);
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Base64 digit of a 6-bit value, without branches or table look-ups, so the time taken
// does not depend on the bytes (keys travel as base64 too).
inline char base64Digit(int x) {
  int d = x + 'A';
  // When x exceeds the limit, the difference is negative and the shift turns it into -1, an
  // all-ones mask; otherwise it gives 0. The corrections add up: x = 52 starts at 117, gains 6,
  // loses 75 and ends at 48, which is '0'.
  d += ((25 - x) >> 8) & 6;    // 26..51 -> 'a'..'z'
  d -= ((51 - x) >> 8) & 75;   // 52..61 -> '0'..'9'
  d -= ((61 - x) >> 8) & 15;   // 62 -> '+'
  d += ((62 - x) >> 8) & 3;    // 63 -> '/'
  return static_cast<char>(d);
}

// The 6-bit value of a base64 character of either alphabet, or -1; branch-free like
// base64Digit.
inline int base64Value(int c) {
  int v = 0;
  // Both differences are negative only when c lies inside the range, and only then does the shift
  // give an all-ones mask. For 'A' (65) they are -1 and -26, so 65 - 64 = 1 is added and the
  // result is 0. The ranges do not overlap, so at most one line contributes; when none does, v
  // stays 0 and the result is -1.
  v += (((64 - c) & (c - 91)) >> 8) & (c - 64);   // 'A'..'Z' -> 1..26
  v += (((96 - c) & (c - 123)) >> 8) & (c - 70);  // 'a'..'z' -> 27..52
  v += (((47 - c) & (c - 58)) >> 8) & (c + 5);    // '0'..'9' -> 53..62
  v += (((42 - c) & (c - 44)) >> 8) & 63;         // '+' -> 63
  v += (((44 - c) & (c - 46)) >> 8) & 63;         // '-' -> 63
  v += (((46 - c) & (c - 48)) >> 8) & 64;         // '/' -> 64
  v += (((94 - c) & (c - 96)) >> 8) & 64;         // '_' -> 64
  return v - 1;
}

// Same result as rewriting '-' and '_' to '+' and '/', restoring the padding the length
// implies and decoding strictly, without copying the text.
template <class Out>
Out decodeBase64(std::string_view text) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::size_t digits = text.size() - padding;
  const std::size_t tail = digits % 4;
  // A final group of 2 digits takes up to two '=', of 3 digits up to one, of 4 none.
  const std::size_t allowedPadding = tail == 2 ? 2 : tail == 3 ? 1 : 0;
  // One leftover digit holds only 6 bits, too few for a byte, so no valid text ends that way. Text
  // made only of '=' fails here too, because zero digits allow no padding.
  if (tail == 1 || padding > allowedPadding) throw Base64Error();

  // A tail of 2 digits yields one byte and a tail of 3 yields two: 7 digits give 3 + 2 = 5 bytes.
  Out out(digits / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  int invalid = 0;
  for (std::size_t g = 0; g < digits / 4; ++g, in += 4, o += 3) {
    const int a = base64Value(in[0]), b = base64Value(in[1]), c = base64Value(in[2]),
              d = base64Value(in[3]);
    // Valid digits are 0 to 63, so only a -1 can set the sign bit, and OR keeps it set. Testing
    // once after the loop avoids a branch that would depend on the data; the bytes written for a
    // bad group are discarded by the throw.
    invalid |= a | b | c | d;
    // "TWFu" has the values 19, 22, 5 and 46, which pack into 77, 97 and 110. The casts drop the
    // high bits already stored in the previous byte.
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    o[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    o[2] = static_cast<std::uint8_t>((c << 6) | d);
  }
  if (tail >= 2) {
    const int a = base64Value(in[0]), b = base64Value(in[1]);
    const int c = tail == 3 ? base64Value(in[2]) : 0;
    invalid |= a | b | c;
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    if (tail == 3) o[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
  }
  if (invalid < 0) throw Base64Error();
  return out;
}

// `digits` must hold at least 16 characters. The high half of each byte comes first, so 0x0F
// becomes "0F" with the upper-case set.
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
  // Prefilling with '=' means the final group only overwrites the digits it has. One byte 0x4D
  // gives "TQ==", with the last two characters left as they are.
  Out out((bytes.size() + 2) / 3 * 4, '=');
  const std::uint8_t* in = bytes.data();
  char* o = out.data();
  const std::size_t fullGroups = bytes.size() / 3;
  for (std::size_t g = 0; g < fullGroups; ++g, in += 3, o += 4) {
    const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    o[0] = base64Digit(static_cast<int>(v >> 18));
    o[1] = base64Digit(static_cast<int>((v >> 12) & 63));
    o[2] = base64Digit(static_cast<int>((v >> 6) & 63));
    o[3] = base64Digit(static_cast<int>(v & 63));
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest > 0) {
    // The second byte is read only when it exists; with one byte left, in[1] would be past the
    // end.
    const unsigned v = (unsigned{in[0]} << 16) | (rest == 2 ? unsigned{in[1]} << 8 : 0u);
    o[0] = base64Digit(static_cast<int>(v >> 18));
    o[1] = base64Digit(static_cast<int>((v >> 12) & 63));
    if (rest == 2) o[2] = base64Digit(static_cast<int>((v >> 6) & 63));
  }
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
  // Being volatile, the accumulator must really be read and written in each round, so the compiler
  // cannot stop at the first difference. A differing bit stays set in it until the end.
  volatile std::uint8_t acc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) acc = acc | static_cast<std::uint8_t>(a[i] ^ b[i]);
  return acc == 0;
}

}  // namespace zqr::crypto
