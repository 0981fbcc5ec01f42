#pragma once
// What the item functions need from the platform's Unicode support: character classes, IDNA
// and full case mapping (the name collation is NameCollator, in search.hpp). The native
// build uses ICU (unicode_services_icu.cpp); the web build uses the browser's own
// (core/wasm/seams/unicode_services_web.cpp). Both follow what the web platform does.
#include <optional>
#include <string>
#include <string_view>

namespace zqr::items::unicode {

// General category L* or N*.
bool isLetterOrDigit(char32_t cp);

// UTS #46 non-transitional ToASCII as a URL parser applies it (no hyphen or length checks);
// nothing when the name is not a valid domain.
std::optional<std::string> domainToAscii(const std::string& domain);

// Full, locale-independent case mappings of UTF-8 text.
std::string lowerCase(std::string_view utf8);
std::string upperCase(std::string_view utf8);

}  // namespace zqr::items::unicode
