#pragma once
// The word list passphrases are drawn from, compiled in at build time from
// data/eff_large_wordlist.txt.
#include <span>
#include <string_view>

namespace zqr::items {

inline constexpr std::string_view kWordlistAttribution =
    "EFF large word list \u00A9 Electronic Frontier Foundation, CC BY 3.0, https://www.eff.org/dice";

// The 7,776 words in their published order ("abacus" … "zoom").
std::span<const std::string_view> effLargeWordlist();

}  // namespace zqr::items
