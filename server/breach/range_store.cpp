/*
 * Looks up a breach range by reading the file in dir_ named after the upper-cased prefix, which
 * normalizePrefix checks before it becomes part of a path.
 */
#include "breach/range_store.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zqr::server::breach {

std::optional<std::string> normalizePrefix(const std::string &prefix) {
  if (prefix.size() != 5) return std::nullopt;
  std::string out;
  for (char c : prefix) {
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
  // A file that cannot be opened gives an empty text, which keeps nullopt for a malformed prefix
  // alone.
  if (!in) return std::string();
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

bool RangeStore::holdsData() const {
  std::error_code error;
  // A missing directory sets error and yields no entries, so the answer is false.
  for (const auto &entry : std::filesystem::directory_iterator(dir_, error))
    if (entry.is_regular_file(error) && normalizePrefix(entry.path().filename().string())) return true;
  return false;
}

} // namespace zqr::server::breach
