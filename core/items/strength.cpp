#include "items/strength.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "items/text_util.hpp"

namespace zqr::items {
namespace {

constexpr std::array<std::string_view, 33> kCommon = {
    "password", "password1", "passw0rd", "p@ssw0rd", "123456",   "12345678",  "123456789",
    "1234567890", "111111", "000000",   "123123",   "qwerty",    "qwerty123", "qwertyuiop",
    "1q2w3e4r", "asdfgh",   "abc123",   "letmein",  "welcome",   "welcome1",  "monkey",
    "dragon",   "iloveyou", "admin",    "football", "baseball",  "sunshine",  "princess",
    "master",   "shadow",   "michael",  "superman", "trustno1",
};

struct Level {
  double below;  // upper bound (exclusive) of the estimate
  std::string_view label;
  std::string_view color;
};
constexpr Level kLevels[] = {
    {40, "Weak", "#DC2626"},
    {60, "Fair", "#D97706"},
    {80, "Good", "#0EA5E9"},
    {INFINITY, "Strong", "#0F766E"},
};

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// Some character (other than a line break) three or more times in a row.
bool hasTripleRun(const std::u16string& s) {
  // Starts at 2 because each step looks two units back. An emoji stored as a surrogate pair
  // alternates two different units, so repeating it does not count as a run.
  for (size_t i = 2; i < s.size(); ++i)
    if (s[i] == s[i - 1] && s[i] == s[i - 2] && !isLineTerminator(s[i])) return true;
  return false;
}

bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

// Letters, then one to four digits, then at most one character that is neither. The letters must
// read as a word written in some mix of cases ("Password", "PassWORD", "sUmmertime": the case
// changes at most twice); a long random run of letters, which changes case often, is no word.
bool isWordWithDigits(const std::u16string& s) {
  size_t i = 0, caseChanges = 0;
  while (i < s.size() && isLetter(s[i])) {
    if (i > 0 && isUpper(s[i]) != isUpper(s[i - 1])) ++caseChanges;
    ++i;
  }
  if (i == 0 || caseChanges > 2) return false;
  const size_t digitsStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  const size_t digits = i - digitsStart;
  if (digits < 1 || digits > 4) return false;
  if (i == s.size()) return true;
  return i + 1 == s.size() && !isLetter(s[i]) && !isDigit(s[i]);
}

// One letter of either case followed by lower-case letters.
bool isWord(std::u16string_view part) {
  if (part.size() < 2 || !isLetter(part[0])) return false;
  return std::all_of(part.begin() + 1, part.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
}

// Words joined by separators (a passphrase): capped at 13 bits a word, +7 with a digit.
// Only a password that is mostly words, joined by one separator, counts as a passphrase: a
// random password often holds a short run of letters that merely looks like a word ("lah"),
// and capping it at that word's worth would rate a strong password weak. A hyphen may join
// the parts of a hyphenated word beside the separator ("T-shirt").
std::optional<double> passphraseCap(const std::u16string& s, bool hasDigit) {
  if (s.empty() || !isLetter(s[0])) return std::nullopt;  // the passphrase shape starts with a letter
  size_t kept = 0, keptLetters = 0;
  std::optional<std::u16string_view> separator;
  for (size_t i = 0; i < s.size();) {
    const size_t sepStart = i;
    while (i < s.size() && !isLetter(s[i])) ++i;
    if (i == s.size()) break;  // trailing non-letters
    const std::u16string_view sep(s.data() + sepStart, i - sepStart);
    if (!sep.empty() && sep != u"-") {
      if (separator && *separator != sep) return std::nullopt;
      separator = sep;
    }
    const size_t start = i;
    while (i < s.size() && isLetter(s[i])) ++i;
    const std::u16string_view part(s.data() + start, i - start);
    if (part.size() <= 2) continue;
    if (!isWord(part)) return std::nullopt;
    ++kept;
    keptLetters += part.size();
  }
  if (kept == 0 || 2 * keptLetters < s.size()) return std::nullopt;
  return 13.0 * static_cast<double>(kept) + (hasDigit ? 7.0 : 0.0);
}

double estimateBits(std::string_view password) {
  // Only the whole password is compared, after lower-casing: "Password1" gets 2 bits, while
  // "password1!" goes on to the pattern checks.
  if (std::find(kCommon.begin(), kCommon.end(), text::toLower(password)) != kCommon.end()) return 2;
  const std::u16string s = text::toUtf16(password);
  bool lower = false, upper = false, digit = false, other = false;
  for (char16_t c : s) {
    if (c >= u'a' && c <= u'z') lower = true;
    else if (c >= u'A' && c <= u'Z') upper = true;
    else if (isDigit(c)) digit = true;
    else other = true;
  }
  const int alphabet = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
  double t = static_cast<double>(s.size()) * std::log2(static_cast<double>(alphabet));
  if (hasTripleRun(s)) t *= 0.8;
  if (isWordWithDigits(s)) t = std::min(t, 34.0);
  if (auto cap = passphraseCap(s, digit)) t = std::min(t, *cap);
  return t;
}

}  // namespace

std::span<const std::string_view> commonPasswords() { return kCommon; }

Strength estimateStrength(std::string_view password) {
  // Answered before estimateBits, where no characters would mean 0 * log2(0), which is not a
  // number.
  if (password.empty()) return Strength{0, 0, "\u2014", 0, "#94A3B8"};
  const double t = estimateBits(password);
  Strength out;
  out.bits = static_cast<int>(std::floor(t + 0.5));
  out.pct = std::min(100, static_cast<int>(std::floor(t / 1.1 + 0.5)));
  for (int i = 0; i < 4; ++i) {
    // Compares the unrounded estimate, so 39.6 is shown as 40 bits but still labelled "Weak". The
    // infinite last bound gives every larger estimate a level.
    if (t < kLevels[i].below) {
      out.lvl = i + 1;
      out.label = kLevels[i].label;
      out.color = kLevels[i].color;
      break;
    }
  }
  return out;
}

nlohmann::json toJson(const Strength& s) {
  return {{"bits", s.bits}, {"lvl", s.lvl}, {"label", s.label}, {"pct", s.pct}, {"color", s.color}};
}

}  // namespace zqr::items
