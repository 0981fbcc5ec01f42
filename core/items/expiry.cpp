#include "items/expiry.hpp"

#include <cmath>
#include <ctime>

#include "items/text_util.hpp"

namespace zqr::items {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int toInt(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

size_t countDigits(std::string_view s, size_t from, size_t max) {
  size_t n = 0;
  while (from + n < s.size() && n < max && isDigit(s[from + n])) ++n;
  return n;
}

// The whole text is YYYY-M[M][-D[D]].
std::optional<ExpiryMonth> isoForm(std::string_view s) {
  if (countDigits(s, 0, 4) != 4 || s.size() < 6 || s[4] != '-') return std::nullopt;
  const size_t m = countDigits(s, 5, 2);
  if (m == 0) return std::nullopt;
  size_t end = 5 + m;
  if (end < s.size()) {
    if (s[end] != '-') return std::nullopt;
    const size_t d = countDigits(s, end + 1, 2);
    if (d == 0 || end + 1 + d != s.size()) return std::nullopt;
  }
  return ExpiryMonth{toInt(s.substr(0, 4)), toInt(s.substr(5, m))};
}

size_t skipSpaces(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t len;
    if (!text::isJsSpace(text::decodeAt(s, i, len))) break;
    i += len;
  }
  return i;
}

// The leftmost M[M] / YY[YY] anywhere in the text (spaces allowed around the slash).
std::optional<ExpiryMonth> slashForm(std::string_view s) {
  for (size_t start = 0; start < s.size(); ++start) {
    const size_t avail = countDigits(s, start, 2);
    // A two-digit month is tried first; failing that, a one-digit month.
    for (size_t m = avail; m >= 1; --m) {
      size_t i = skipSpaces(s, start + m);
      if (i >= s.size() || s[i] != '/') continue;
      i = skipSpaces(s, i + 1);
      const size_t y = countDigits(s, i, 4);
      if (y < 2) continue;
      int year = toInt(s.substr(i, y));
      if (year < 100) year += 2000;
      return ExpiryMonth{year, toInt(s.substr(start, m))};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExpiryMonth> parseExpiry(std::string_view text) {
  if (auto iso = isoForm(text)) return iso;
  return slashForm(text);
}

std::optional<int64_t> daysUntilExpiry(std::string_view text, int64_t now) {
  auto month = parseExpiry(text);
  if (!month) return std::nullopt;
  // Valid through the whole stated month: the end is local midnight on the 1st
  // of the following month; mktime rolls month 13 and beyond into later years.
  std::tm tm{};
  tm.tm_year = month->year - 1900;
  tm.tm_mon = month->month;  // 0-based, so this is the following month
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  const std::time_t end = std::mktime(&tm);
  if (end == static_cast<std::time_t>(-1)) return std::nullopt;
  const int64_t diff = static_cast<int64_t>(end) * 1000 - now;
  return static_cast<int64_t>(std::floor(static_cast<double>(diff) / 86400000.0));
}

}  // namespace zqr::items
