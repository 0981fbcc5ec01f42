#pragma once
// Small URL pieces the sign-in through a provider needs: query and hash texts from pairs,
// and splitting an absolute address into its origin and path.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zqr::server::idp {

// "a=1&b=2" from pairs, values percent-encoded (every byte but letters, digits and "-._~").
std::string formEncode(const std::vector<std::pair<std::string, std::string>> &pairs);

struct SplitUrl {
  std::string origin; // scheme://host[:port], lower-case scheme
  std::string path;   // from the first "/" (with query), "/" when empty
};
// http and https addresses only; nothing for anything else.
std::optional<SplitUrl> splitUrl(const std::string &url);
// True for https, and for http to this machine (localhost, 127.x.x.x, [::1]) only.
bool isSecureOrLoopback(const SplitUrl &url);
// The text with every byte outside printable ASCII (and the backslash) as \xHH, cut to
// `limit` bytes first: for a provider's words in the operator's log.
std::string printable(const std::string &text, std::size_t limit);

} // namespace zqr::server::idp
