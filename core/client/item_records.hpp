#pragma once
// Reading a vault's item listing ({items, revision}), which for a first sync is megabytes of
// JSON: parsed with simdjson and handed out one record at a time as the same JSON values a parse
// of the whole answer would give, so the whole answer never exists as a tree.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.hpp"

namespace zqr::client {

// Calls `each` with every member of the answer's "items" array, in order, and returns the answer's
// integer "revision" (0 when absent or of another type). Text that is not JSON reads as an empty
// answer. The text is consumed: it is released as soon as it is parsed, so it is not held while
// the records are applied (for 50,000 items that is some 90 MB less at the peak).
std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each);

// Where a listing ends: its "revision" and whether it is a page after which `more` records follow
// (a boolean true "more"; anything else reads as the last page).
struct ListingEnd {
  std::int64_t revision = 0;
  bool more = false;
};

// The same, handing out the records in order in batches of up to `batchSize` (the last may be
// smaller); a large batch's records are converted on both cores. `each` may take the records
// out of the batch. Members of a record named in `leaveOut` are not converted at all (a caller
// that never reads a record's `encOverview` need not pay for it).
ListingEnd forEachItemBatch(std::string&& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each,
                            const std::vector<std::string_view>& leaveOut = {});

}  // namespace zqr::client
