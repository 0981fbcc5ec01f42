#include "crypto/encoding.hpp"
#include "crypto/unicode_text.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Eight characters or digits at a time in one 64-bit word, still without branches or table
// look-ups on the data: each byte's range is found by subtracting in the word's byte lanes.
namespace swar {
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr bool kUsable = std::endian::native == std::endian::little;

// 0xFF in every byte lane of `x` (each below 0x80) that is at least `k` (at most 128), else 0.
inline std::uint64_t atLeast(std::uint64_t x, unsigned k) {
  return ((((x | kHigh) - k * kOnes) & kHigh) >> 7) * 0xFF;
}
inline std::uint64_t within(std::uint64_t x, unsigned lo, unsigned hi) { return atLeast(x, lo) & ~atLeast(x, hi + 1); }
// Byte-lane sum modulo 256, for `x` whose lanes are below 0x80.
inline std::uint64_t addLanes(std::uint64_t x, std::uint64_t y) { return (x + (y & ~kHigh)) ^ (y & kHigh); }
inline std::uint64_t lanes(std::uint8_t b) { return b * kOnes; }

inline std::uint64_t load(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Eight characters of either alphabet to their six-bit values (in the same lanes); the lanes that
// are no base64 digit are set in the returned `bad` mask.
inline std::uint64_t values(std::uint64_t w, std::uint64_t& bad) {
  const std::uint64_t x = w & ~kHigh;
  const std::uint64_t upper = within(x, 'A', 'Z'), lower = within(x, 'a', 'z'), digit = within(x, '0', '9');
  const std::uint64_t plus = within(x, '+', '+'), minus = within(x, '-', '-');
  const std::uint64_t slash = within(x, '/', '/'), under = within(x, '_', '_');
  // What each kind of character adds to become its value, modulo 256.
  const std::uint64_t shift = (upper & lanes(0xBF)) | (lower & lanes(0xB9)) | (digit & lanes(0x04)) |
                              (plus & lanes(0x13)) | (minus & lanes(0x11)) | (slash & lanes(0x10)) |
                              (under & lanes(0xE0));
  bad |= (w & kHigh) | (~(upper | lower | digit | plus | minus | slash | under) & kHigh);
  return addLanes(x, shift);
}

// Eight six-bit values (lanes of `v`) packed into six bytes.
inline void pack(std::uint64_t v, std::uint8_t* o) {
  const std::uint64_t pairs = ((v & 0x003F003F003F003Full) << 6) | ((v >> 8) & 0x003F003F003F003Full);
  const std::uint64_t groups = ((pairs & 0x00000FFF00000FFFull) << 12) | ((pairs >> 16) & 0x00000FFF00000FFFull);
  const auto first = static_cast<std::uint32_t>(groups), second = static_cast<std::uint32_t>(groups >> 32);
  o[0] = static_cast<std::uint8_t>(first >> 16);
  o[1] = static_cast<std::uint8_t>(first >> 8);
  o[2] = static_cast<std::uint8_t>(first);
  o[3] = static_cast<std::uint8_t>(second >> 16);
  o[4] = static_cast<std::uint8_t>(second >> 8);
  o[5] = static_cast<std::uint8_t>(second);
}

// Six bytes to their eight standard base64 digits.
inline void digits(const std::uint8_t* in, char* o) {
  const std::uint32_t first = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  const std::uint32_t second = (std::uint32_t{in[3]} << 16) | (std::uint32_t{in[4]} << 8) | in[5];
  std::uint64_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= std::uint64_t{(first >> (18 - 6 * i)) & 63} << (8 * i);
    v |= std::uint64_t{(second >> (18 - 6 * i)) & 63} << (8 * (i + 4));
  }
  const std::uint64_t from26 = atLeast(v, 26), from52 = atLeast(v, 52), from62 = atLeast(v, 62), from63 = atLeast(v, 63);
  // 0..25 'A'.., 26..51 'a'.., 52..61 '0'.., 62 '+', 63 '/': what each value adds, modulo 256.
  const std::uint64_t shift = (~from26 & lanes(0x41)) | (from26 & ~from52 & lanes(0x47)) |
                              (from52 & ~from62 & lanes(0xFC)) | (from62 & ~from63 & lanes(0xED)) |
                              (from63 & lanes(0xF0));
  const std::uint64_t out = addLanes(v, shift);
  std::memcpy(o, &out, sizeof out);
}
}  // namespace swar

#if defined(__SSE2__)
// Sixteen characters at a time with the SSE2 every x86-64 processor has, by the same ranges.
namespace vec {
// The six-bit values of 16 characters of either alphabet packed into 12 bytes; lanes that are
// no base64 digit clear bits of `good` (all ones while every lane was a digit).
inline void decode16(const unsigned char* in, std::uint8_t* o, int& good) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Signed compares: a byte of 0x80 or more is negative and in no range.
  auto within = [&](char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  const __m128i upper = within('A', 'Z'), lower = within('a', 'z'), digit = within('0', '9');
  const __m128i plus = within('+', '+'), minus = within('-', '-'), slash = within('/', '/'), under = within('_', '_');
  auto pick = [](__m128i mask, int shift) { return _mm_and_si128(mask, _mm_set1_epi8(static_cast<char>(shift))); };
  const __m128i shift = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(pick(upper, -65), pick(lower, -71)), _mm_or_si128(pick(digit, 4), pick(plus, 19))),
      _mm_or_si128(_mm_or_si128(pick(minus, 17), pick(slash, 16)), pick(under, -32)));
  const __m128i valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, plus)),
                                     _mm_or_si128(_mm_or_si128(minus, slash), under));
  good &= _mm_movemask_epi8(valid);
  const __m128i v = _mm_add_epi8(c, shift);
  // Pairs of values into 12 bits, pairs of those into 24 bits per 32-bit lane.
  const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x003F)), 6), _mm_srli_epi16(v, 8));
  const __m128i groups =
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0x0FFF)), 12), _mm_srli_epi32(pairs, 16));
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), groups);
  for (int i = 0; i < 4; ++i, o += 3) {
    o[0] = static_cast<std::uint8_t>(lanes[i] >> 16);
    o[1] = static_cast<std::uint8_t>(lanes[i] >> 8);
    o[2] = static_cast<std::uint8_t>(lanes[i]);
  }
}
}  // namespace vec
#endif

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
  if (tail == 1 || padding > allowedPadding) throw Base64Error();

  Out out(digits / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  int invalid = 0;
  std::size_t g = 0;
#if defined(__SSE2__)
  {
    int good = 0xFFFF;
    for (; g + 4 <= digits / 4; g += 4, in += 16, o += 12) vec::decode16(in, o, good);
    invalid |= -static_cast<int>(good != 0xFFFF);
  }
#endif
  if constexpr (swar::kUsable) {
    std::uint64_t bad = 0;
    for (; g + 2 <= digits / 4; g += 2, in += 8, o += 6) swar::pack(swar::values(swar::load(in), bad), o);
    invalid |= -static_cast<int>((bad | (0 - bad)) >> 63);  // -1 when any lane was no digit
  }
  for (; g < digits / 4; ++g, in += 4, o += 3) {
    const int a = base64Value(in[0]), b = base64Value(in[1]), c = base64Value(in[2]),
              d = base64Value(in[3]);
    invalid |= a | b | c | d;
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
  Out out((bytes.size() + 2) / 3 * 4, '=');
  const std::uint8_t* in = bytes.data();
  char* o = out.data();
  const std::size_t fullGroups = bytes.size() / 3;
  std::size_t g = 0;
  if constexpr (swar::kUsable)
    for (; g + 2 <= fullGroups; g += 2, in += 6, o += 8) swar::digits(in, o);
  for (; g < fullGroups; ++g, in += 3, o += 4) {
    const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    o[0] = base64Digit(static_cast<int>(v >> 18));
    o[1] = base64Digit(static_cast<int>((v >> 12) & 63));
    o[2] = base64Digit(static_cast<int>((v >> 6) & 63));
    o[3] = base64Digit(static_cast<int>(v & 63));
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest > 0) {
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
