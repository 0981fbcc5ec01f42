/*
 * Turns passwords into grouped digest lookups and the answers back into counts per item.
 * breachQueries hashes and groups the entries; once a query is answered, applyBreachRange looks up
 * each member's suffix in that text through breachCount. An answer must be applied with the query
 * it belongs to, because the suffixes carry no prefix.
 */
#include "items/breach.hpp"

#include <unordered_map>

#include "crypto/hashes.hpp"

namespace zqr::items {

std::string sha1Hex(std::string_view text) { return crypto::sha1Hex(crypto::textBytes(text)); }

int64_t breachCount(std::string_view range, std::string_view suffix) {
  size_t pos = 0;
  while (pos <= range.size()) {
    size_t end = range.find('\n', pos);
    if (end == std::string_view::npos) end = range.size();
    const std::string_view line = range.substr(pos, end - pos);
    if (line.starts_with(suffix)) {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) return 0;
      int64_t n = 0;
      // Reading stops at the first character that is not a digit, so a line ending in ":42" and a
      // carriage return gives 42.
      for (size_t i = colon + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        if (n > (INT64_MAX - 9) / 10) break;  // absurd counts stop growing rather than overflow
        n = n * 10 + (line[i] - '0');
      }
      return n;
    }
    pos = end + 1;
  }
  return 0;
}

std::vector<BreachQuery> breachQueries(std::span<const HealthEntry> entries) {
  std::vector<BreachQuery> queries;
  std::unordered_map<std::string, size_t> byPrefix;
  for (const auto& entry : entries) {
    const std::string_view password = primaryPassword(*entry.item);
    if (password.empty()) continue;
    std::string digest = sha1Hex(password);
    std::string prefix = digest.substr(0, 5);
    // The map stores the index the new query is about to take. The key is a copy of prefix, so
    // moving prefix into the query afterwards leaves the map intact.
    auto [it, fresh] = byPrefix.try_emplace(prefix, queries.size());
    if (fresh) queries.push_back({std::move(prefix), {}});
    queries[it->second].members.push_back({std::string(textMember(*entry.item, "id")), digest.substr(5)});
  }
  return queries;
}

void applyBreachRange(const BreachQuery& query, std::string_view range, BreachCounts& counts) {
  for (const auto& m : query.members) counts[m.itemId] = breachCount(range, m.suffix);
}

}  // namespace zqr::items
