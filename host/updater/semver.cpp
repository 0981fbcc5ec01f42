/*
 * Parses version strings strictly and orders the results. Parsing cuts the text from the right,
 * build data first, then the pre-release, and what remains must be three numbers. The comparison
 * relies on those checks, since it converts numeric identifiers without testing their range again.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zqr::host {
namespace {

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool identifierChars(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one past the end to emit the last part. Empty parts are kept, so "1..2" gives three and
  // the callers can refuse the empty one.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::optional<unsigned long long> number(const std::string& s) {
  // "0" passes but "01" does not. A value too large for the type fails in from_chars below.
  if (!allDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const std::string& text) {
  std::string rest = text;
  // Build data goes first because it may contain "-": "1.2.0-rc.1+b-7" leaves "1.2.0-rc.1", then
  // "1.2.0" with {"rc", "1"}.
  if (auto plus = rest.find('+'); plus != std::string::npos) {
    for (auto& id : split(rest.substr(plus + 1), '.'))
      if (!identifierChars(id)) return std::nullopt;
    rest.resize(plus);
  }
  SemVer v;
  if (auto dash = rest.find('-'); dash != std::string::npos) {
    v.prerelease = split(rest.substr(dash + 1), '.');
    // A numeric identifier must also fit the integer type, which keeps std::stoull in
    // compareVersions from throwing on parsed versions.
    for (auto& id : v.prerelease)
      if (!identifierChars(id) || (allDigits(id) && !number(id))) return std::nullopt;
    rest.resize(dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compareVersions(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release counts as 1 and a pre-release as 0, so 1.0.0 sorts after 1.0.0-rc; two releases are
  // equal.
  if (a.prerelease.empty() || b.prerelease.empty())
    return cmp(a.prerelease.empty() ? 1 : 0, b.prerelease.empty() ? 1 : 0);
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    bool xn = allDigits(x), yn = allDigits(y);
    if (xn && yn) {
      // Compared as numbers, 2 sorts before 10; as text it would not.
      if (int c = cmp(std::stoull(x), std::stoull(y))) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the shorter list comes first: "alpha" before "alpha.1".
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace zqr::host
