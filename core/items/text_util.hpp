#pragma once
// Text helpers shared by the item functions. Items are UTF-8; these follow the
// rules the web client's string functions follow (its trim, its lower-casing),
// but count and cut whole code points so no character is ever split.
#include <cstddef>
#include <string>
#include <string_view>

namespace zqr::items::text {

// Decodes the code point at s[i]; `len` receives its byte length. Malformed bytes
// decode as U+FFFD, one byte at a time.
char32_t decodeAt(std::string_view s, size_t i, size_t& len);

void appendUtf8(std::string& out, char32_t cp);

// White space and line terminators as the web platform's trim() knows them.
bool isJsSpace(char32_t cp);

// Trims leading and trailing white space (Unicode-aware).
std::string_view trim(std::string_view s);

// Full Unicode case mapping (locale-independent); ASCII input takes a fast path.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// The first `n` code points of `s`.
std::string_view cutCodePoints(std::string_view s, size_t n);

// Length in UTF-16 code units, the unit password lengths are counted in.
size_t utf16Length(std::string_view s);

std::u16string toUtf16(std::string_view s);

// Text up to the first line break.
std::string_view firstLine(std::string_view s);

bool isAscii(std::string_view s);

}  // namespace zqr::items::text
