/*
 * Turns a percent-encoded name from the page into a file name, then finds a free path for it.
 * clean_download_name decodes to bytes, then to code points, does its cutting and replacing on
 * those, and encodes back to UTF-8 at the end. Working on code points lets it recognise non-ASCII
 * spaces and control characters and never split a character. unique_download_path then numbers the
 * name, asking the caller's predicate what exists.
 */
#include "downloads/download_name.hpp"

namespace zqr::host {
namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters read as an unsigned base-16 number, as a standard integer parser does: a
// leading "+" is allowed, so "+F" is 15.
std::optional<unsigned char> parseHexByte(char a, char b) {
  if (a == '+') {
    int v = hexValue(b);
    return v < 0 ? std::nullopt : std::optional<unsigned char>(static_cast<unsigned char>(v));
  }
  int hi = hexValue(a), lo = hexValue(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<unsigned char>(hi * 16 + lo);
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Control characters (C0, DEL and C1) and the punctuation Windows reserves in file names. Slash
// and backslash are absent because clean_download_name has already cut the name at the last of
// them.
bool isForbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'|':
      return true;
    default:
      return false;
  }
}
}  // namespace

// Decodes once, left to right: "a%20b" becomes "a b", and "%2541" becomes "%41", which is not
// decoded again. A "%" without two valid digits after it stays as it is, so "100%" is unchanged.
std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      if (auto byte = parseHexByte(text[i + 1], text[i + 2])) {
        out.push_back(static_cast<char>(*byte));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// UTF-8 to code points; each maximal invalid subpart becomes one U+FFFD.
std::u32string decodeUtf8Lossy(const std::string& bytes) {
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    // Bounds for the first continuation byte. The lead bytes E0 and F0 raise the lower one to
    // refuse overlong forms; ED and F4 drop the upper one to refuse surrogates and values above
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      unsigned char c = j < n ? s[j] : 0;
      unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      if (j >= n || c < min || c > max) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 0x29 gives 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // For E2 82 41 that is the 41, so the result is one U+FFFD and then "A".
    i = j;  // on failure, resume at the first byte that did not fit
  }
  return out;
}

// Does not check its input; decodeUtf8Lossy yields no surrogates or values out of range. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
std::string encodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string clean_download_name(const std::optional<std::string>& header) {
  std::string text = "attachment";
  if (header) {
    // A header with any byte outside tab and printable ASCII is dropped whole, and the name falls
    // back to "attachment".
    bool printable = true;
    for (unsigned char c : *header) {
      if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) printable = false;
    }
    if (printable) text = *header;
  }
  std::u32string name = decodeUtf8Lossy(percentDecode(text));

  // Cut after decoding, so an encoded separator counts too: "..%2Fa%5Cb.txt" becomes "b.txt".
  auto lastSep = name.find_last_of(U"/\\");
  if (lastSep != std::u32string::npos) name = name.substr(lastSep + 1);

  for (auto& c : name) {
    if (isForbidden(c)) c = U'_';
  }

  // Trim white space, then leading dots, then trailing dots and spaces: " ..report. . " ends as
  // "report". A name made only of dots ends up empty and takes the fallback below.
  std::size_t b = 0, e = name.size();
  while (b < e && isWhiteSpace(name[b])) ++b;
  while (e > b && isWhiteSpace(name[e - 1])) --e;
  while (b < e && name[b] == U'.') ++b;
  while (e > b && (name[e - 1] == U'.' || name[e - 1] == U' ')) --e;
  name = name.substr(b, e - b);

  if (name.empty()) name = U"attachment";
  if (name.size() > kMaxDownloadNameChars) name.resize(kMaxDownloadNameChars);
  return encodeUtf8(name);
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  auto first = folder / name;
  if (!exists(first)) return first;
  // The number goes before the last dot only: "report.pdf" becomes "report 2.pdf", "a.tar.gz"
  // becomes "a.tar 2.gz", and "notes" becomes "notes 2".
  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 2; n <= 9999; ++n) {
    auto candidate = folder / (stem + " " + std::to_string(n) + ext);
    if (!exists(candidate)) return candidate;
  }
  return first;
}

}  // namespace zqr::host
