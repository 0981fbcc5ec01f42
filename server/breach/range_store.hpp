#pragma once
// Breach ranges for k-anonymity lookups: a directory with one file per five-digit
// SHA-1 prefix ("ABCDE"), each holding "SUFFIX:COUNT" lines (35 upper-case hex digits
// of the rest of the digest, a colon, a decimal count), sorted by suffix.
#include <filesystem>
#include <optional>
#include <string>

namespace zqr::server::breach {

class RangeStore {
public:
  explicit RangeStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // The range text for a prefix ("" when the prefix has no known passwords); nullopt
  // when the prefix is not five hexadecimal digits. Lower-case digits are accepted.
  std::optional<std::string> range(const std::string &prefix) const;
  // Whether the directory holds any range at all: without one, an empty range means "no data",
  // not "not seen", and clients must not read it as a clean result.
  bool holdsData() const;

private:
  std::filesystem::path dir_;
};

// The prefix upper-cased when it is exactly five hex digits.
std::optional<std::string> normalizePrefix(const std::string &prefix);

} // namespace zqr::server::breach
