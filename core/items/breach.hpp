#pragma once
// The breach check as a k-anonymity range query: only the first five characters of
// a password's SHA-1 digest leave the device; the service answers every suffix it
// knows for that prefix and the match is made here.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "items/health_report.hpp"

namespace zqr::items {

// SHA-1 of the text's UTF-8 bytes as 40 upper-case hexadecimal characters.
std::string sha1Hex(std::string_view text);

// The count on the first line of `range` that begins with `suffix` (the digits after
// its first colon), or 0.
int64_t breachCount(std::string_view range, std::string_view suffix);

// The items sharing one digest prefix, in the order they were first met.
struct BreachQuery {
  std::string prefix;  // 5 characters, the only part that is sent
  struct Member {
    std::string itemId;
    std::string suffix;  // the other 35 characters, kept on the device
  };
  std::vector<Member> members;
};

// One query per distinct prefix over the entries whose type has a generated field
// with a value.
std::vector<BreachQuery> breachQueries(std::span<const HealthEntry> entries);

// Adds the counts of one answered query to `counts`.
void applyBreachRange(const BreachQuery& query, std::string_view range, BreachCounts& counts);

}  // namespace zqr::items
