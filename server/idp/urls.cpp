/*
 * Builds form and query texts, splits and judges provider addresses, and escapes text for logs.
 * The functions keep no state; isSecureOrLoopback relies on the lower-case scheme that splitUrl
 * produces.
 */
#include "idp/urls.hpp"

#include "runtime/http.hpp"

#include <cctype>

namespace zqr::server::idp {

// Names are copied unencoded, so they must need no escaping.
std::string formEncode(const std::vector<std::pair<std::string, std::string>> &pairs) {
  std::string out;
  for (const auto &[name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += name + "=" + runtime::urlEncode(value);
  }
  return out;
}

std::optional<SplitUrl> splitUrl(const std::string &url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  std::string name = url.substr(0, scheme);
  for (auto &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "http" && name != "https") return std::nullopt;
  auto slash = url.find('/', scheme + 3);
  std::string host = url.substr(scheme + 3, slash == std::string::npos ? std::string::npos : slash - scheme - 3);
  if (host.empty() || host.find_first_of("@?#\\ ") != std::string::npos) return std::nullopt;
  return SplitUrl{name + "://" + host, slash == std::string::npos ? "/" : url.substr(slash)};
}

bool isSecureOrLoopback(const SplitUrl &url) {
  if (url.origin.rfind("https://", 0) == 0) return true;
  std::string host = url.origin.substr(std::string("http://").size());
  if (!host.empty() && host.front() == '[') {
    auto end = host.find(']');
    return end != std::string::npos && host.substr(1, end - 1) == "::1";
  }
  host = host.substr(0, host.find(':'));
  for (auto &c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  // Running up to and including the end makes a trailing dot yield an empty part, so "127.0.0.1."
  // is refused.
  for (std::size_t at = 0; at <= host.size();) {
    auto dot = host.find('.', at);
    std::string part = host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(part) > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

// The limit counts input bytes; the result can be four times as long. A newline, byte 0x0a,
// becomes \x0a, so text cannot start a new log line.
std::string printable(const std::string &text, std::size_t limit) {
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text.substr(0, limit)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

} // namespace zqr::server::idp
