#include "items/otp.hpp"

#include <array>

#include "crypto/hashes.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query values are form-encoded: "+" is a space, %XX a byte, stray "%" literal.
std::string formDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      // "%41" becomes 4 * 16 + 1 = 65, the letter A; the extra step of 2 skips the digits just
      // used.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isForbiddenOpaqueHostChar(char c) {
  switch (c) {
    case '\0': case ' ': case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[':
    case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// The authority of an otpauth:// link must be a valid URL host with an optional port.
bool validAuthority(std::string_view authority) {
  // Cutting at the last "@" removes user information that itself contains one: "a@b@totp" leaves
  // "totp".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host is checked for its characters only, not its structure. "[::1]:80" leaves
  // ":80", so the code below sees an empty host and port "80".
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view inner = host.substr(1, close - 1);
    if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    host = host.substr(close + 1);
    if (host.empty()) return true;
    if (host.front() != ':') return false;
  }
  std::string_view port;
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  for (char c : host)
    if (isForbiddenOpaqueHostChar(c)) return false;
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // Leading zeros are skipped before measuring, so "00080" counts as port 80. The five-digit cap
  // runs before std::stoul, which would throw on a very long number. An empty or all-zero port
  // passes.
  const size_t significant = port.find_first_not_of('0');
  if (significant != std::string_view::npos &&
      (port.size() - significant > 5 || std::stoul(std::string(port.substr(significant))) > 65535))
    return false;
  return true;
}

// The query of an otpauth:// link, or nothing when the link cannot be parsed.
std::optional<std::string> otpauthQuery(std::string_view link) {
  std::string clean;
  for (char c : link)
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  std::string_view rest = std::string_view(clean).substr(std::string_view("otpauth://").size());
  const size_t authorityEnd = rest.find_first_of("/?#");
  if (!validAuthority(rest.substr(0, authorityEnd))) return std::nullopt;
  const size_t q = rest.find('?');
  // A link without a query is still valid, so it gives an empty string rather than nullopt.
  if (q == std::string_view::npos) return std::string();
  std::string_view query = rest.substr(q + 1);
  return std::string(query.substr(0, query.find('#')));
}

// The first value of `name` in a form-encoded query.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Advance before either `continue` below, or a skipped pair would be read again forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    // Names are decoded before comparing and their case matters. A pair without "=" is all name
    // and has an empty value.
    if (formDecode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// A whole number written in decimal (surrounding white space allowed).
std::optional<long> wholeNumber(std::string_view s) {
  s = text::trim(s);
  // Nine digits fit even a 32-bit long, so std::stol cannot overflow. Signs and decimal points are
  // refused.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::stol(std::string(s));
}

// Folds ASCII letters of `s` only, so `lowerPrefix` must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

OtpParams parseOtp(std::string_view stored) {
  const std::string_view t = text::trim(stored);
  OtpParams p;
  if (!startsWithNoCase(t, "otpauth://")) {
    p.secret = std::string(t);
    return p;
  }
  const auto query = otpauthQuery(t);
  if (!query) return p;  // unparsable link: empty secret
  p.secret = queryValue(*query, "secret").value_or("");
  if (auto digits = queryValue(*query, "digits")) {
    const auto n = wholeNumber(*digits);
    p.digits = n && *n >= 6 && *n <= 8 ? static_cast<int>(*n) : 6;
  }
  if (auto period = queryValue(*query, "period")) {
    const auto n = wholeNumber(*period);
    p.period = n && *n >= 10 && *n <= 300 ? static_cast<int>(*n) : 30;
  }
  // Letter case is ignored, and a missing or unknown algorithm ends up as SHA1.
  const std::string algo = text::toUpper(queryValue(*query, "algorithm").value_or("SHA1"));
  p.algo = algo == "SHA256" ? OtpAlgo::sha256 : algo == "SHA512" ? OtpAlgo::sha512 : OtpAlgo::sha1;
  return p;
}

OtpKey decodeOtpSecret(std::string_view base32) {
  OtpKey key;
  // Eight characters carry five bytes; the extra one covers rounding, so the key never has to grow
  // while it is filled.
  key.reserve(base32.size() * 5 / 8 + 1);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : base32) {
    int value;
    if (c >= 'a' && c <= 'z') value = c - 'a';
    else if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= '2' && c <= '7') value = c - '2' + 26;
    else continue;  // spaces, hyphens, padding and non-alphabet characters vanish
    // Old bits are never cleared, they just shift out of the top; `bits` counts the unread low
    // ones, at most 12 here. For "MZ", 12 * 32 + 25 = 409 holds 10 bits, and 409 >> 2 = 102 is the
    // first byte, with 2 bits left over.
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      key.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  // The buffer still holds the last key bits, and unlike `key` it does not wipe itself.
  crypto::wipeMemory(&buffer, sizeof buffer);
  return key;
}

std::optional<OtpCode> totpCode(std::string_view stored, int64_t timeMs) {
  const OtpParams p = parseOtp(stored);
  const OtpKey key = decodeOtpSecret(p.secret);
  // This also catches the empty secret of an unparsable link.
  if (key.size() < 5) return std::nullopt;

  // Floor division, so times before 1970 still count down correctly.
  const int64_t seconds = timeMs >= 0 ? timeMs / 1000 : -((-timeMs + 999) / 1000);
  int64_t counter = seconds / p.period;
  // Integer division rounds toward zero, so second -1 with a period of 30 gives 0 and must be
  // moved down to -1.
  if (seconds % p.period != 0 && seconds < 0) --counter;
  std::array<uint8_t, 8> message{};
  auto c = static_cast<uint64_t>(counter);
  // The counter is written as eight bytes, highest first. Being unsigned, it shifts in zeros, and
  // a negative counter keeps its two's complement form.
  for (int i = 7; i >= 0; --i, c >>= 8) message[static_cast<size_t>(i)] = static_cast<uint8_t>(c & 0xFF);

  SecretBytes mac;
  try {
    const auto algo = p.algo == OtpAlgo::sha512   ? crypto::HashAlgorithm::sha512
                      : p.algo == OtpAlgo::sha256 ? crypto::HashAlgorithm::sha256
                                                  : crypto::HashAlgorithm::sha1;
    mac = crypto::hmac(algo, key, message);
  } catch (const std::exception&) {
    return std::nullopt;  // a failed HMAC counts as an invalid secret
  }
  // The offset below is at most 15 and four bytes are read from it, so index 18 is the furthest
  // reached.
  if (mac.size() < 20) return std::nullopt;
  const size_t offset = mac[mac.size() - 1] & 0x0F;
  const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                          (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                          (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);

  // With at most 8 digits the modulus stays within 10^8, which fits 32 bits.
  uint32_t modulus = 1;
  for (int i = 0; i < p.digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  // Restores leading zeros: 42 with six digits becomes "000042". The remainder never has more than
  // `digits` digits, so the subtraction cannot wrap.
  code.insert(0, static_cast<size_t>(p.digits) - code.size(), '0');
  // Adding the period makes a negative remainder positive: second -1 of 30 gives 29, leaving 1. On
  // an exact boundary it is 0, leaving the full period.
  const int64_t intoPeriod = ((seconds % p.period) + p.period) % p.period;
  return OtpCode{std::move(code), static_cast<int>(p.period - intoPeriod), p.period};
}

bool isValidOtp(std::string_view stored) { return totpCode(stored).has_value(); }

std::string formatOtpCode(std::string_view code) {
  if (code.size() == 6) return std::string(code.substr(0, 3)) + " " + std::string(code.substr(3));
  return std::string(code);
}

}  // namespace zqr::items
