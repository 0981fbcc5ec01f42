#pragma once
// Finding one needle in many short texts (the search over every item of a vault).
#include <string_view>

namespace zqr::items {

// True when `needle` occurs in `haystack` (bytes; an empty needle always occurs).
bool containsBytes(std::string_view haystack, std::string_view needle);

}  // namespace zqr::items
