#pragma once
// Unicode text handling for derivation inputs (ICU), into wiping memory since the inputs
// are passwords, account keys and recovery codes.

#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

// Unicode NFKD, so a password typed in composed or decomposed form derives the same keys.
SecretString normalizeNfkd(std::string_view utf8);

// Full, locale-independent case mappings ("ß" upper-cases to "SS").
SecretString upperCase(std::string_view utf8);
SecretString lowerCase(std::string_view utf8);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, as a UTF-8 decoder does.
std::string wellFormedUtf8(std::string_view bytes);

// Removes leading and trailing white space and line terminators (the ECMAScript set:
// tab, LF, VT, FF, CR, space, NBSP, U+FEFF, U+2028, U+2029 and every Zs character).
std::string_view trimWhitespace(std::string_view utf8);

}  // namespace zqr::crypto
