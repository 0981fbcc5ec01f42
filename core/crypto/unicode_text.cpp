/*
 * Normalises, changes case, repairs and trims UTF-8 text with ICU. Normalising and case mapping
 * copy or map pure ASCII directly; other text is converted to UTF-16 in wiping buffers,
 * transformed and converted back. Those conversions replace ill-formed sequences with U+FFFD
 * instead of failing, while real ICU errors become exceptions through check(). Trimming and the
 * test for well-formed text walk the UTF-8 bytes themselves.
 */
#include "crypto/unicode_text.hpp"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "crypto/ecma_whitespace.hpp"

namespace zqr::crypto {
namespace {

using SecretUtf16 = std::vector<UChar, WipingAllocator<UChar>>;

// ICU warnings are not failures to U_FAILURE, so a result without a terminating zero passes.
void check(UErrorCode status) {
  if (U_FAILURE(status)) throw std::runtime_error("Unicode text could not be processed");
}

// Where char is signed, bytes from 0x80 up are negative and would pass the comparison without the
// cast. Empty text counts as ASCII.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU takes int32_t lengths, so an oversized value must be refused before the cast could change
// it.
int32_t lengthOf(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX / 2)) throw std::length_error("text too long");
  return static_cast<int32_t>(size);
}

// Runs an ICU call that writes into a buffer, growing the buffer once when ICU asks.
template <class Call>
SecretUtf16 writeUtf16(std::size_t guess, Call call) {
  // A guess of 0 still gets one unit, so ICU is handed a real buffer for empty text.
  SecretUtf16 out(std::max<std::size_t>(guess, 1));
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = call(out.data(), lengthOf(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // After an overflow ICU has returned the length it needs; the extra unit leaves room for the
    // terminating zero. If 20 units are needed, the second buffer has 21.
    out.assign(static_cast<std::size_t>(length) + 1, 0);
    // ICU functions return at once when handed a failed status, so without this reset the second
    // call would do nothing.
    status = U_ZERO_ERROR;
    length = call(out.data(), lengthOf(out.size()), &status);
  }
  check(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

SecretUtf16 toUtf16(std::string_view utf8) {
  // UTF-16 never needs more units than UTF-8 has bytes: "é" takes 2 bytes and 1 unit, a four-byte
  // character 2 units. The first buffer is therefore large enough.
  return writeUtf16(utf8.size(), [&](UChar* dest, int32_t capacity, UErrorCode* status) {
    int32_t length = 0;
    u_strFromUTF8WithSub(dest, capacity, &length, utf8.data(), lengthOf(utf8.size()), 0xFFFD,
                         nullptr, status);
    return length;
  });
}

SecretString toUtf8(const SecretUtf16& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // A first call without a buffer only measures. ICU reports that as an overflow, which is the
  // expected answer here and not an error.
  u_strToUTF8WithSub(nullptr, 0, &length, text.data(), lengthOf(text.size()), 0xFFFD, nullptr,
                     &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && status != U_STRING_NOT_TERMINATED_WARNING) check(status);
  // Sized to the exact length with no room for a terminator, so the "not terminated" warning from
  // the second call is normal.
  SecretString out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), lengthOf(out.size()), &length, text.data(),
                     lengthOf(text.size()), 0xFFFD, nullptr, &status);
  if (status != U_STRING_NOT_TERMINATED_WARNING) check(status);
  return out;
}

template <class Mapping>
SecretString mapCase(std::string_view utf8, Mapping mapping) {
  const SecretUtf16 source = toUtf16(utf8);
  const SecretUtf16 mapped =
      writeUtf16(source.size() + 8, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
        return mapping(dest, capacity, source.data(), lengthOf(source.size()), "", status);
      });
  return toUtf8(mapped);
}

// U8_NEXT gives a negative value for an ill-formed sequence: never white space.
bool isWhitespace(UChar32 c) { return c >= 0 && isEcmaWhitespace(static_cast<char32_t>(c)); }

}  // namespace

SecretString normalizeNfkd(std::string_view utf8) {
  // ASCII characters have no decomposition, so a copy already is the NFKD form.
  if (isAscii(utf8)) return SecretString(utf8);
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be closed here.
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  check(status);
  const SecretUtf16 source = toUtf16(utf8);
  const SecretUtf16 normalized =
      writeUtf16(source.size() * 2 + 8, [&](UChar* dest, int32_t capacity, UErrorCode* st) {
        return unorm2_normalize(nfkd, source.data(), lengthOf(source.size()), dest, capacity, st);
      });
  return toUtf8(normalized);
}

SecretString upperCase(std::string_view utf8) {
  if (isAscii(utf8)) {
    SecretString out(utf8);
    for (char& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return mapCase(utf8, u_strToUpper);
}

SecretString lowerCase(std::string_view utf8) {
  if (isAscii(utf8)) {
    SecretString out(utf8);
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return mapCase(utf8, u_strToLower);
}

std::string wellFormedUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = lengthOf(bytes.size());
  bool wellFormed = true;
  // U8_NEXT advances i itself, so the loop has no step of its own, and it stops at the first
  // ill-formed sequence.
  for (int32_t i = 0; i < length && wellFormed;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    wellFormed = c >= 0;
  }
  if (wellFormed) return std::string(bytes);
  const SecretString repaired = toUtf8(toUtf16(bytes));
  return std::string(repaired.view());
}

// Returns a view into the caller's bytes, valid only as long as they are. An ill-formed sequence
// is not white space and stops the trimming.
std::string_view trimWhitespace(std::string_view utf8) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = lengthOf(utf8.size());
  int32_t begin = 0;
  while (begin < length) {
    // The macro moves past the character before it is known to be white space, so it works on a
    // copy; begin follows only once the character is accepted.
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, length, c);
    if (!isWhitespace(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Walking back no further than begin keeps the two ends from crossing. For text made of white
  // space alone begin already equals length, and the result is empty.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(s, begin, previous, c);
    if (!isWhitespace(c)) break;
    end = previous;
  }
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace zqr::crypto
