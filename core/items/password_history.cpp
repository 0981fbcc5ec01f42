/*
 * Cleans up password history held as JSON. mergePasswordHistory reads the usable entries into a
 * typed list, sorts it, removes duplicates and hands the result to keepLastHistoryEntries. That
 * function trims from the front, so it relies on the oldest entries coming first.
 */
#include "items/password_history.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zqr::items {

nlohmann::json keepLastHistoryEntries(nlohmann::json history) {
  // Anything but an array becomes an empty history.
  if (!history.is_array()) return nlohmann::json::array();
  if (history.size() > kMaxPasswordHistory)
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - kMaxPasswordHistory));
  return history;
}

nlohmann::json mergePasswordHistory(const nlohmann::json& entries) {
  struct Entry {
    std::string v;
    int64_t t;
  };
  std::vector<Entry> list;
  if (entries.is_array()) {
    for (const auto& e : entries) {
      if (!e.is_object()) continue;
      auto v = e.find("v");
      auto t = e.find("t");
      if (v == e.end() || !v->is_string()) continue;
      // A missing or non-numeric time counts as 0, so with ordinary timestamps such entries sort
      // as oldest and are trimmed first.
      list.push_back({v->get<std::string>(), t != e.end() && t->is_number() ? t->get<int64_t>() : 0});
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
  // Compared as a pair rather than as joined text, so values containing the
  // separator cannot be mistaken for one another.
  std::set<std::pair<std::string_view, int64_t>> seen;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : list) {
    // The set holds views into the strings of `list`, so `list` must stay unchanged during this
    // loop.
    if (!seen.emplace(e.v, e.t).second) continue;
    out.push_back({{"v", e.v}, {"t", e.t}});
  }
  return keepLastHistoryEntries(std::move(out));
}

}  // namespace zqr::items
