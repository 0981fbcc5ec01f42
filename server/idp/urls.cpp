/*
 * Joins name and value pairs into query text, and cuts an http(s) address into the origin and path
 * that the HTTP client takes separately.
 */
#include "idp/urls.hpp"

#include "runtime/http.hpp"

#include <cctype>

namespace zqr::server::idp {

std::string formEncode(const std::vector<std::pair<std::string, std::string>> &pairs) {
  std::string out;
  for (const auto &[name, value] : pairs) {
    if (!out.empty()) out += '&';
    // Only the value is encoded; names go in as given.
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
  // "?" or "#" here means a query or fragment began before any slash; "@" marks a user part.
  if (host.empty() || host.find_first_of("@?#\\ ") != std::string::npos) return std::nullopt;
  return SplitUrl{name + "://" + host, slash == std::string::npos ? "/" : url.substr(slash)};
}

} // namespace zqr::server::idp
