#pragma once
// Former values of an item's primary password: {v, t} entries, oldest first.
#include <nlohmann/json.hpp>

#include <cstddef>

namespace zqr::items {

inline constexpr size_t kMaxPasswordHistory = 20;

// Keeps only the newest 20 entries of an (oldest-first) history array.
nlohmann::json keepLastHistoryEntries(nlohmann::json history);

// Sorts by time ascending (stable), drops entries equal in value and time to an
// earlier one, and keeps the last 20. Malformed entries are skipped.
nlohmann::json mergePasswordHistory(const nlohmann::json& entries);

}  // namespace zqr::items
