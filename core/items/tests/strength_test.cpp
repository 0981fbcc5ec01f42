/*
 * Tests the password strength estimate: its bits, level, label, meter percentage and colour. A
 * table of examples pins the rules for common passwords, words, passphrases and random text, and
 * separate tests cover the empty password, the level limits and the list of common passwords. The
 * expected bits are rounded, whereas levels come from the unrounded estimate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "items/strength.hpp"

namespace zqr::items {
namespace {

TEST(EstimateStrength, Examples) {
  struct Case {
    const char* password;
    int bits;
    int lvl;
    const char* label;
  };
  // For random text the estimate is length times log2 of the symbol count. "9zyzQ#w!p4" uses all
  // four sets, 95 symbols, so 10 × 6.57 gives 66; a fifth less for three in a row gives 53. Each
  // emoji is two UTF-16 units, so two of them give 4 × log2(33), about 20.
  const Case cases[] = {
      {"Correct-Horse-Battery-Staple-42", 59, 2, "Fair"},   // default passphrase shape
      {"Abacus-Zoom-Yo-Yo-Felt-Tip-7", 59, 2, "Fair"},      // two-letter parts are not counted
      {"Antidisestablishment-Floccinaucinihilipilification-Supercalifragilistic-Pneumonoultra-1", 59, 2, "Fair"},
      {"aB3$dE5^gH7*jK9-mN2_", 131, 4, "Strong"},           // 20 characters from all four sets
      {"password", 2, 1, "Weak"},
      {"PassWord", 2, 1, "Weak"},
      {"QWERTY123", 2, 1, "Weak"},
      {"PassWORD1234", 34, 1, "Weak"},                      // letters then four digits
      {"sUmmertime2024!", 34, 1, "Weak"},
      {"abcdefgh1234", 20, 1, "Weak"},                      // a word and digits: 13 + 7
      {"Passwerd", 13, 1, "Weak"},                          // one word, by the general rule
      {"9zyzQ#w!p4", 66, 3, "Good"},
      {"9zzzQ#w!p4", 53, 2, "Fair"},                         // three in a row: a fifth off
      {"\u00FC", 5, 1, "Weak"},                              // any other character: 33 symbols
      {"\U0001F600\U0001F600", 20, 1, "Weak"},               // counted in UTF-16 units
  };
  for (const auto& c : cases) {
    const Strength s = estimateStrength(c.password);
    EXPECT_EQ(s.bits, c.bits) << c.password;
    EXPECT_EQ(s.lvl, c.lvl) << c.password;
    EXPECT_EQ(s.label, c.label) << c.password;
  }
}

// Empty input has its own level 0 with a dash as label, so it is not shown as "Weak".
TEST(EstimateStrength, EmptyPassword) {
  const Strength s = estimateStrength("");
  EXPECT_EQ(s.bits, 0);
  EXPECT_EQ(s.lvl, 0);
  EXPECT_EQ(s.label, "\u2014");
  EXPECT_EQ(s.pct, 0);
  EXPECT_EQ(s.color, "#94A3B8");
}

// The meter is a percentage on its own scale: 59 bits fill 54 percent and 131 bits fill it
// completely.
TEST(EstimateStrength, ColoursAndMeter) {
  EXPECT_EQ(estimateStrength("password").color, "#DC2626");
  EXPECT_EQ(estimateStrength("password").pct, 2);
  EXPECT_EQ(estimateStrength("Correct-Horse-Battery-Staple-42").color, "#D97706");
  EXPECT_EQ(estimateStrength("Correct-Horse-Battery-Staple-42").pct, 54);
  EXPECT_EQ(estimateStrength("9zyzQ#w!p4").color, "#0EA5E9");
  EXPECT_EQ(estimateStrength("aB3$dE5^gH7*jK9-mN2_").color, "#0F766E");
  EXPECT_EQ(estimateStrength("aB3$dE5^gH7*jK9-mN2_").pct, 100);
}

TEST(EstimateStrength, LevelBoundariesAreOnTheUnroundedEstimate) {
  // 6 lower-case letters and digits: 6 × log2(36) = 31.02; 8 digits + letters: 41.4.
  EXPECT_EQ(estimateStrength("a1b2c3").lvl, 1);
  // 8 × log2(36) is about 41.4, which lies past the limit between levels 1 and 2, while 31.02 lies
  // below it.
  EXPECT_EQ(estimateStrength("1a2b3c4d").lvl, 2);
}

TEST(CommonPasswords, ThirtyThreeLowerCaseEntries) {
  const auto list = commonPasswords();
  ASSERT_EQ(list.size(), 33u);
  // A set drops duplicates, so an equal size proves that the entries are distinct.
  const std::set<std::string_view> unique(list.begin(), list.end());
  EXPECT_EQ(unique.size(), 33u);
  // Two bits is the fixed score of a listed password. Since "PassWord" scores the same in the
  // table above, input is matched regardless of case, and the entries themselves have to be lower
  // case.
  for (auto p : list) {
    EXPECT_EQ(estimateStrength(p).bits, 2) << p;
    for (char c : p) EXPECT_FALSE(c >= 'A' && c <= 'Z') << p;
  }
}

}  // namespace
}  // namespace zqr::items
