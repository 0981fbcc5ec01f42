/*
 * Serves breach ranges straight from files: the prefix is checked and upper-cased first, and the
 * result is used as the file name, whose contents are returned unchanged.
 */
#include "breach/range_store.hpp"

#include <cctype>
#include <fstream>
#include <sstream>

namespace zqr::server::breach {

std::optional<std::string> normalizePrefix(const std::string &prefix) {
  if (prefix.size() != 5) return std::nullopt;
  std::string out;
  for (char c : prefix) {
    // The cast matters because the <cctype> functions are undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::optional<std::string> RangeStore::range(const std::string &prefix) const {
  auto normalized = normalizePrefix(prefix);
  if (!normalized) return std::nullopt;
  // The name is five checked hex digits, so it cannot leave the directory.
  std::ifstream in(dir_ / *normalized, std::ios::binary);
  // Whatever keeps the file from opening, the answer is an empty range; nullopt is left to mean a
  // malformed prefix.
  if (!in) return std::string();
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

} // namespace zqr::server::breach
