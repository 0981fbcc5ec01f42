/*
 * Turns text typed as a web address into a link, a bare host or an origin. The text first goes
 * through safeLink, which lets through only http and https and answers "#" otherwise; hostOf and
 * webOriginOf then hand that link to one host parser. The parser cuts out the authority, checks
 * the port, converts the name to ASCII and rewrites numeric hosts as dotted IPv4. A failure at any
 * of these steps yields no host, which becomes empty text or no origin.
 */
#include "items/links.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "items/text_util.hpp"
#include "items/unicode_services.hpp"

namespace zqr::items {
namespace {

// Compares ASCII ranges directly, so the locale has no influence and bytes of multi-byte
// characters are not letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ^[a-z][a-z0-9+.-]*: in any letter case.
bool hasScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  // Any character a scheme can't hold ends the scan, so the colon in "a/b:c" does not make a
  // scheme.
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return true;
    if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '.' || c == '-')) return false;
  }
  return false;
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Also reads decimal and octal digits for ipv4Number, which refuses a digit that is not below its
// base; -1 means not a digit at all.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands. Decoded output is not
    // read again, so "%2541" becomes "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One IPv4 part as browsers read it: decimal, 0x hexadecimal or 0-led octal.
std::optional<uint64_t> ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // "0x7f", "0177" and "127" all give 127, while "08" gives nothing because 8 is no octal digit.
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : part) {
    const int d = hexValue(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Stopping here keeps v from overflowing on long input. The value returned, 2^32, exceeds 255
    // and reaches even the largest limit in ipv4Host, so the address is refused there.
    if (v > 0xFFFFFFFFull) return uint64_t{0x100000000ull};  // out of range either way
  }
  return v;
}

// Hosts whose last label is numeric are IPv4 addresses: canonical dotted form,
// or nothing when they are not valid ones.
std::optional<std::optional<std::string>> ipv4Host(std::string_view host) {
  // The outer optional is empty for an ordinary name; an empty inner one means the host is numeric
  // but invalid, and the caller must refuse it.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  const bool allDigits = !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
  if (!allDigits && !ipv4Number(last)) return std::nullopt;  // not an address: an ordinary name
  if (parts.size() > 4) return std::optional<std::string>();
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4Number(p);
    if (!n) return std::optional<std::string>();
    nums.push_back(*n);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return std::optional<std::string>();
  const uint64_t limit = uint64_t{1} << (8 * (5 - nums.size()));
  if (nums.back() >= limit) return std::optional<std::string>();
  uint64_t addr = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) addr += nums[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((addr >> shift) & 0xFF);
  }
  return std::optional<std::string>(out);
}

// Runs on the host after percent-decoding, so a "%2F" that became a slash is caught here.
bool hasForbiddenHostChar(std::string_view host) {
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return true;
    switch (c) {
      case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
      case ']': case '^': case '|':
        return true;
      default:
        break;
    }
  }
  return false;
}

// The host of an http(s) address the way a browser's URL parser yields it.
std::optional<std::string> parseWebHost(std::string_view url) {
  // Tabs and line breaks inside an address are ignored by browsers.
  std::string clean;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  std::string_view s = clean;
  // Expects a link with its scheme, as safeLink returns it. Any number of slashes or backslashes
  // may follow the colon, including none.
  s.remove_prefix(s.find(':') + 1);
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
  const size_t end = s.find_first_of("/\\?#");
  std::string_view authority = s.substr(0, end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  // An IPv6 host keeps its brackets and spelling apart from letter case. Only its characters are
  // checked, and nothing but a colon may follow the bracket.
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = host.substr(1, close - 1);
    if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return std::nullopt;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    return text::toLower(host.substr(0, close + 1));
  }
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Leading zeros don't count towards the length, so "00443" passes. Refusing more than five
    // digits first keeps stoul within range; an empty port is accepted.
    size_t digits = port.find_first_not_of('0');
    if (digits != std::string_view::npos && port.size() - digits > 5) return std::nullopt;
    if (digits != std::string_view::npos && std::stoul(std::string(port.substr(digits))) > 65535)
      return std::nullopt;
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  const std::string decoded = percentDecode(host);
  auto ascii = unicode::domainToAscii(decoded);
  if (!ascii || ascii->empty() || hasForbiddenHostChar(*ascii)) return std::nullopt;
  // Returns the inner optional, so an invalid numeric host ends as no host; an ordinary name goes
  // on to the next line.
  if (auto ip = ipv4Host(*ascii)) return *ip;
  return ascii;
}

}  // namespace

std::string safeLink(std::string_view textIn) {
  const std::string_view t = text::trim(textIn);
  if (t.empty()) return "#";
  std::string link = hasScheme(t) ? std::string(t) : "https://" + std::string(t);
  if (startsWithNoCase(link, "http:") || startsWithNoCase(link, "https:")) return link;
  return "#";
}

std::string hostOf(std::string_view textIn) {
  const std::string link = safeLink(textIn);
  if (link == "#") return {};
  auto host = parseWebHost(link);
  if (!host) return {};
  std::string h = text::toLower(*host);
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

std::optional<WebOrigin> webOriginOf(std::string_view textIn) {
  const std::string link = safeLink(textIn);
  if (link == "#") return std::nullopt;
  auto host = parseWebHost(link);
  if (!host) return std::nullopt;
  WebOrigin out;
  out.scheme = startsWithNoCase(link, "https:") ? "https" : "http";
  out.host = text::toLower(*host);
  // The default is set first and replaced by an explicit port below, so an address with ":443" and
  // one without give the same https origin.
  out.port = out.scheme == "https" ? 443 : 80;
  // The port as parseWebHost accepted it: after the authority's last '@' and the host.
  std::string_view s = link;
  s.remove_prefix(s.find(':') + 1);
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
  std::string_view authority = s.substr(0, s.find_first_of("/\\?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // In "[::1]:8443" the search for the port starts at the closing bracket, because the address has
  // colons of its own.
  const size_t close = authority.front() == '[' ? authority.find(']') : 0;
  if (const size_t colon = authority.find(':', close); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!port.empty()) out.port = std::stoi(std::string(port));
  }
  return out;
}

}  // namespace zqr::items
