/*
 * Checks containsBytes in two ways: by fixed edge cases, and by random short texts where its
 * answer must match that of std::string::find.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "items/substring_search.hpp"

namespace zqr::items {
namespace {

TEST(ContainsBytes, EdgeCases) {
  EXPECT_TRUE(containsBytes("", ""));
  EXPECT_TRUE(containsBytes("abc", ""));
  EXPECT_FALSE(containsBytes("", "a"));
  EXPECT_FALSE(containsBytes("ab", "abc"));
  EXPECT_TRUE(containsBytes("abc", "abc"));
  EXPECT_TRUE(containsBytes("xyzabc", "c"));
  // Matches at the very start and end of texts longer than one block.
  const std::string text = "start-" + std::string(40, '.') + "-end";
  EXPECT_TRUE(containsBytes(text, "start"));
  EXPECT_TRUE(containsBytes(text, "-end"));
  EXPECT_TRUE(containsBytes(text, "d"));
  EXPECT_FALSE(containsBytes(text, "end-"));
  // The needle starts with é, the two bytes C3 A9, so bytes above 0x7F have to compare correctly
  // too.
  EXPECT_TRUE(containsBytes("caf\xC3\xA9 au lait, bitte", "\xC3\xA9 au"));
}

// Every needle length and position against the standard search.
TEST(ContainsBytes, AgreesWithStdFind) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string hay(rng() % 70, '\0');
    // With just three letters, partial matches and near misses are common.
    for (char& c : hay) c = static_cast<char>('a' + rng() % 3);
    std::string needle;
    if (!hay.empty() && rng() % 2 == 0) {
      const size_t from = rng() % hay.size();
      // Cut from the text itself, so it must be found; substr stops at the end of the text.
      needle = hay.substr(from, 1 + rng() % 20);
    } else {
      needle.resize(1 + rng() % 8);
      for (char& c : needle) c = static_cast<char>('a' + rng() % 3);
    }
    ASSERT_EQ(containsBytes(hay, needle), hay.find(needle) != std::string::npos) << hay << " / " << needle;
  }
}

}  // namespace
}  // namespace zqr::items
