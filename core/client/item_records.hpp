#pragma once
// Reading a vault's item listing ({items, revision}), which for a first sync is megabytes of
// JSON: parsed with simdjson and handed out one record at a time as the same JSON values a parse
// of the whole answer would give, so the whole answer never exists as a tree.
#include <cstdint>
#include <functional>
#include <string>

#include "client/types.hpp"

namespace zqr::client {

// Calls `each` with every member of the answer's "items" array, in order, and returns the answer's
// integer "revision" (0 when absent or of another type). Text that is not JSON reads as an empty
// answer. `text` gains padding capacity for the parser; its content is unchanged.
std::int64_t forEachItemRecord(std::string& text, const std::function<void(const Json&)>& each);

}  // namespace zqr::client
