#pragma once
// Expiry dates written as text ("12/25", "03/2027", "2027-03", "Exp 3 / 2026").
#include <cstdint>
#include <optional>
#include <string_view>

namespace zqr::items {

struct ExpiryMonth {
  int year;
  int month;  // as written; not validated (13 rolls into the next year)
};

// The month a text names, or nothing when it holds no date.
std::optional<ExpiryMonth> parseExpiry(std::string_view text);

// Whole days from `now` (ms) until local midnight starting the month after the
// stated one, rounded down: 0 on the last valid day, negative once expired.
std::optional<int64_t> daysUntilExpiry(std::string_view text, int64_t now);

}  // namespace zqr::items
