#include "api/service_address.hpp"

#include <algorithm>
#include <cctype>

#include "api/api_error.hpp"

namespace zqr::api {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Four decimal parts, each 0-255, the first 127: the whole 127.0.0.0/8 block is this computer.
// Shorthand forms (127.1, hexadecimal) are refused rather than interpreted.
bool isLoopbackIpv4(std::string_view host) {
  int parts = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    auto dot = host.find('.', at);
    auto part = host.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

bool isLoopbackHost(std::string_view authority) {
  // user@host would hide the real host from a reader of the address; never over plain http.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    auto rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    return host.substr(1, close - 1) == "::1";
  }
  host = host.substr(0, host.find(':'));
  // Names under "localhost." are this computer too (browsers and libcurl answer them with the
  // loopback address themselves, never through DNS); the web vault's tests give each device one.
  const std::string name = lower(host);
  const bool underLocalhost = name.size() > 10 && name.ends_with(".localhost") && name[0] != '.';
  return name == "localhost" || underLocalhost || isLoopbackIpv4(host);
}

}  // namespace

std::optional<std::string> insecureServiceAddress(std::string_view base) {
  const std::string text = lower(base.substr(0, 8));
  if (text.rfind("https://", 0) == 0) return std::nullopt;
  if (text.rfind("http://", 0) == 0) {
    auto authority = base.substr(7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (isLoopbackHost(authority)) return std::nullopt;
  }
  return std::string(kInsecureAddressMessage);
}

}  // namespace zqr::api
