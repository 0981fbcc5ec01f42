/*
 * Reads a release statement strictly: the comment is split at spaces, each word must carry its
 * expected key in its fixed place, and the digest is decoded from hex. Whatever deviates gives
 * nothing instead of a partly filled statement.
 */
#include "updater/release_statement.hpp"

#include <algorithm>
#include <vector>

#include "updater/semver.hpp"

namespace zqr::host {
namespace {

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Running to i == size lets the end close the last word. Two spaces in a row yield an empty
  // word, which spoils the count of four and so refuses the comment.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ' ') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The value of `word` when it is `key=value`.
std::optional<std::string> valueOf(const std::string& word, const std::string& key) {
  // An empty value is refused too: "version=" has 8 characters, no more than the key's 7 plus 1.
  if (word.size() <= key.size() + 1 || word.compare(0, key.size(), key) != 0 || word[key.size()] != '=') return std::nullopt;
  return word.substr(key.size() + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool platformName(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

}  // namespace

std::optional<ReleaseStatement> parseReleaseStatement(const std::string& comment) {
  auto w = words(comment);
  if (w.size() != 4 || w[0] != kReleaseStatementTag) return std::nullopt;
  auto version = valueOf(w[1], "version");
  auto platform = valueOf(w[2], "platform");
  auto digest = valueOf(w[3], "blake2b-512");
  if (!version || !SemVer::parse(*version) || !platform || !platformName(*platform) || !digest || digest->size() != 128)
    return std::nullopt;
  ReleaseStatement statement{*version, *platform, {}};
  for (std::size_t i = 0; i < statement.blake2b512.size(); ++i) {
    // The length check above keeps 2 * i + 1 within 127; "a5" gives 10 * 16 + 5 = 165.
    int high = hexDigit((*digest)[2 * i]), low = hexDigit((*digest)[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    statement.blake2b512[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return statement;
}

}  // namespace zqr::host
