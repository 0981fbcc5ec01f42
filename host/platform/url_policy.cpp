/*
 * Accepts an address only if it has no ASCII control character or space and something follows an
 * allowed scheme, so a bare "mailto:" is refused.
 */
#include "platform/url_policy.hpp"

#include <cctype>
#include <string_view>

namespace zqr::host {
namespace {
// The prefix must be in lower case, since only s is folded.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}
}  // namespace

bool isOpenableUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  for (std::string_view prefix : {"https://", "http://", "mailto:"}) {
    if (startsWithNoCase(url, prefix)) return url.size() > prefix.size();
  }
  return false;
}

}  // namespace zqr::host
