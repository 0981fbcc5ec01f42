#pragma once
// A quick estimate of how hard a password is to guess, for strength meters and
// the "Weak" finding of the security report.
#include <span>
#include <string_view>

namespace zqr::items {

struct Strength {
  int bits = 0;                // the estimate, rounded
  int lvl = 0;                 // 0 (empty) to 4
  std::string_view label;      // "—", "Weak", "Fair", "Good", "Strong"
  int pct = 0;                 // meter fill, 0-100
  std::string_view color;      // "#RRGGBB"
};

// The 33 built-in common passwords, lower case.
std::span<const std::string_view> commonPasswords();

Strength estimateStrength(std::string_view password);

}  // namespace zqr::items
