#pragma once
// Reading a vault's item listing ({items, revision}), which for a first sync is megabytes of
// JSON: parsed with simdjson and handed out one record at a time as the same JSON values a parse
// of the whole answer would give, so the whole answer never exists as a tree.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/types.hpp"

namespace zqr::client {

// Calls `each` with every member of the answer's "items" array, in order, and returns the answer's
// integer "revision" (0 when absent or of another type). Text that is not JSON reads as an empty
// answer. The text is consumed: it is released as soon as it is parsed, so it is not held while
// the records are applied (for 50,000 items that is some 90 MB less at the peak).
std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each);

// The same, handing out the records in order in batches of up to `batchSize` (the last may be
// smaller); a large batch's records are converted on both cores. `each` may take the records
// out of the batch.
std::int64_t forEachItemBatch(std::string&& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each);

}  // namespace zqr::client
