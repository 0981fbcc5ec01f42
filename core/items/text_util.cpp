/*
 * Reads UTF-8 text one code point at a time and builds trimming, cutting, counting and conversion
 * on that. decodeAt is the base: the loops here step forward by the length it reports, which is at
 * least 1 even for malformed bytes, so they always reach the end. Case mapping handles ASCII
 * itself and hands other text to the unicode services. Functions that return a string_view point
 * into the caller's text, which must outlive the result.
 */
#include "items/text_util.hpp"

#include "crypto/ecma_whitespace.hpp"
#include "items/unicode_services.hpp"

namespace zqr::items::text {

// The index must lie inside the text, as s[i] is read unchecked.
char32_t decodeAt(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Set before any check, so each malformed case returns with a length of 1 and decoding resumes
  // at the very next byte.
  len = 1;
  if (b0 < 0x80) return b0;
  size_t need;
  char32_t cp;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return 0xFFFD;
  }
  if (i + need >= s.size()) return 0xFFFD;  // truncated sequence
  // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values above U+10FFFF are malformed.
  if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0xFFFD;
  len = need + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isJsSpace(char32_t cp) { return crypto::isEcmaWhitespace(cp); }

std::string_view trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len;
    if (!isJsSpace(decodeAt(s, start, len))) break;
    start += len;
  }
  // Scans forward, since decodeAt needs the start of a code point, and moves end only past
  // non-space, so inner spaces stay. For " a b  " start is 1 and end is 4, giving "a b"; text of
  // spaces alone gives an empty view.
  size_t end = start;
  for (size_t i = start; i < s.size();) {
    size_t len;
    const char32_t cp = decodeAt(s, i, len);
    i += len;
    if (!isJsSpace(cp)) end = i;
  }
  return s.substr(start, end - start);
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string toLower(std::string_view s) {
  if (!isAscii(s)) return unicode::lowerCase(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string toUpper(std::string_view s) {
  // The result can differ in length from the input: full mapping turns "ß" into "SS".
  if (!isAscii(s)) return unicode::upperCase(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string_view cutCodePoints(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len;
    decodeAt(s, i, len);
    i += len;
  }
  return s.substr(0, i);
}

size_t utf16Length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    units += decodeAt(s, i, len) >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: one to three bytes become one unit, four bytes become two.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t cp = decodeAt(s, i, len);
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0x3D and 0x200 and gives the surrogate pair
      // D83D DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string_view firstLine(std::string_view s) {
  // Without a line break find returns npos and the whole text is kept. For "a\r\nb" the result is
  // "a".
  s = s.substr(0, s.find('\n'));
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

}  // namespace zqr::items::text
