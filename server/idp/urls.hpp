#pragma once
// Small URL pieces the sign-in through a provider needs: percent-encoding of query and hash
// values, and splitting an absolute address into its origin and path.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zqr::server::idp {

// Every byte but letters, digits and "-._~" as %XX.
std::string percentEncode(const std::string &value);
// "a=1&b=2" from pairs, values percent-encoded.
std::string formEncode(const std::vector<std::pair<std::string, std::string>> &pairs);

struct SplitUrl {
  std::string origin; // scheme://host[:port], lower-case scheme
  std::string path;   // from the first "/" (with query), "/" when empty
};
// http and https addresses only; nothing for anything else.
std::optional<SplitUrl> splitUrl(const std::string &url);

} // namespace zqr::server::idp
