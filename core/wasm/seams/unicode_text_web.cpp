// The derivation inputs' Unicode handling on the web: the browser's String.prototype.normalize
// and case mappings instead of ICU (the native build's is core/crypto/unicode_text.cpp).
#include <emscripten.h>

#include <cstdint>

#include "crypto/ecma_whitespace.hpp"
#include "crypto/unicode_text.hpp"
#include "wasm/seams/js_memory.hpp"

namespace {

// kind as zqrMapSecretText (js_bridge.js) takes it.
EM_JS(void*, zqr_js_map_text, (const char* text, std::size_t length, int kind, std::size_t* outLength), {
  return zqrWriteText(zqrMapSecretText(zqrReadText(text, length), kind), outLength);
});

// There is no mapping step: the trip into a JavaScript string and back is itself what
// wellFormedUtf8 uses.
EM_JS(void*, zqr_js_well_formed, (const char* text, std::size_t length, std::size_t* outLength), {
  return zqrWriteText(zqrReadText(text, length), outLength);
});

// The cast matters where char is signed, since bytes from 0x80 up would otherwise be negative and
// pass as ASCII. Empty text counts as ASCII.
bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

zqr::crypto::SecretString mapText(std::string_view utf8, int kind) {
  std::size_t length = 0;
  void* out = zqr_js_map_text(utf8.data(), utf8.size(), kind, &length);
  return zqr::wasm::takeFromJs<zqr::crypto::SecretString>(out, length);
}

// The well-formed code point of `length` bytes at s, or none (every white space character
// is two or three bytes long, so longer sequences need no decoding here).
char32_t decodeShort(const std::uint8_t* s, std::size_t length) {
  // 0xFFFFFFFF stands for none; it lies beyond the Unicode range, so it cannot be a white space
  // character.
  if (length == 1) return s[0] < 0x80 ? s[0] : 0xFFFFFFFF;
  // Leads C0 and C1 are refused because they only form overlong encodings. C2 A0 decodes to
  // U+00A0.
  if (length == 2 && s[0] >= 0xC2 && s[0] <= 0xDF && (s[1] & 0xC0) == 0x80)
    return static_cast<char32_t>((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
  if (length == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    const auto c = static_cast<char32_t>((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    // Rejects overlong forms and surrogates; E3 80 80 passes as U+3000.
    return c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? c : 0xFFFFFFFF;
  }
  return 0xFFFFFFFF;
}

// Judges by the lead byte alone. A stray continuation byte yields 4, which decodeShort answers
// with none, so trimming stops there.
std::size_t sequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

}  // namespace

namespace zqr::crypto {

SecretString normalizeNfkd(std::string_view utf8) {
  // NFKD leaves ASCII unchanged, so such text never enters JavaScript strings, which cannot be
  // wiped.
  if (isAscii(utf8)) return SecretString(utf8);
  return mapText(utf8, 0);
}

SecretString upperCase(std::string_view utf8) {
  if (isAscii(utf8)) {
    SecretString out(utf8);
    for (char& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return mapText(utf8, 1);
}

SecretString lowerCase(std::string_view utf8) {
  if (isAscii(utf8)) {
    SecretString out(utf8);
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return mapText(utf8, 2);
}

std::string wellFormedUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return std::string(bytes);
  std::size_t length = 0;
  void* out = zqr_js_well_formed(bytes.data(), bytes.size(), &length);
  return wasm::takeFromJs<std::string>(out, length);
}

std::string_view trimWhitespace(std::string_view utf8) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  std::size_t begin = 0;
  std::size_t end = utf8.size();
  while (begin < end) {
    const std::size_t n = sequenceLength(s[begin]);
    // The length test comes first so that a sequence cut off at the end is not read past the
    // buffer.
    if (n > end - begin || !zqr::crypto::isEcmaWhitespace(decodeShort(s + begin, n))) break;
    begin += n;
  }
  while (end > begin) {
    // Steps back over continuation bytes to the lead, at most four bytes in all and never before
    // begin. For a trailing E2 80 83, start moves to E2, whose length of 3 matches, so U+2003 is
    // trimmed.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    if (sequenceLength(s[start]) != end - start || !zqr::crypto::isEcmaWhitespace(decodeShort(s + start, end - start))) break;
    end = start;
  }
  // The result points into the caller's text and must not outlive it; text of white space alone
  // gives an empty view.
  return utf8.substr(begin, end - begin);
}

}  // namespace zqr::crypto
