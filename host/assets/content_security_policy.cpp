/*
 * Reduces a service address to its web origin and builds the policy header text around it. An
 * address originOf() rejects becomes an empty string, which contentSecurityPolicy() reads as no
 * extra source, so a bad address narrows the policy instead of breaking it.
 */
#include "assets/content_security_policy.hpp"

#include <algorithm>
#include <cctype>

namespace zqr::host {

std::string originOf(const std::string& url) {
  auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return {};
  std::string scheme = url.substr(0, schemeEnd);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return {};
  auto hostStart = schemeEnd + 3;
  // The authority ends at the first slash, question mark or hash: "Host:8443/api" leaves
  // "Host:8443", lowercased below with the port kept.
  auto hostEnd = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  // No credentials, no characters that could end the directive or start another.
  if (authority.empty() || authority.find('@') != std::string::npos) return {};
  for (unsigned char c : authority) {
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return {};
  }
  std::transform(authority.begin(), authority.end(), authority.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme + "://" + authority;
}

std::string contentSecurityPolicy(const std::string& serviceOrigin) {
  std::string connect = "'self'";
  // The origin is joined in without escaping, so pass a result of originOf(), not a raw address.
  if (!serviceOrigin.empty()) connect += " " + serviceOrigin;
  return "default-src 'self'; base-uri 'none'; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self'; img-src 'self' data: blob:; connect-src " +
         connect + "; form-action 'self'";
}

}  // namespace zqr::host
