/*
 * Checks the random integer source, the three password modes, the settings behind their defaults
 * and the JSON form of the options. Since the output is random, the tests repeat draws and check
 * properties such as length and allowed characters. The length and clipboard settings outlive a
 * single call, so the test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "items/generator.hpp"
#include "items/random.hpp"
#include "items/strength.hpp"
#include "items/wordlist.hpp"

namespace zqr::items {
namespace {

// Keeps empty pieces, so n separators give n + 1 parts. sep must not be empty: find would match at
// start again and again and the loop would never end.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t pos; (pos = s.find(sep, start)) != std::string::npos; start = pos + sep.size())
    parts.push_back(s.substr(start, pos - start));
  parts.push_back(s.substr(start));
  return parts;
}

TEST(RandInt, RangeChecks) {
  for (int i = 0; i < 50; ++i) EXPECT_EQ(randInt(1), 0u);
  for (int64_t bad : {int64_t{0}, int64_t{-1}, (int64_t{1} << 32) + 1}) {
    try {
      randInt(bad);
      // Reached only when nothing was thrown; the loop still tries the remaining values.
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "randInt range");
    }
  }
  (void)randInt(int64_t{1} << 32);  // the full 32-bit range is accepted as is
}

// Each value is expected 1000 times. The standard deviation is the square root of 3000 × 1/3 ×
// 2/3, about 25.8, so chance practically never moves a count by 200.
TEST(RandInt, CoversTheRangeEvenly) {
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < 3000; ++i) ++counts[randInt(3)];
  for (int c : counts) EXPECT_TRUE(c > 800 && c < 1200) << c;  // ±7.7 standard deviations
}

TEST(CharacterSets, SimilarAndExclusions) {
  GeneratorOptions o;
  // Captures the options by reference, so each call shows the sets for the values o has at that
  // moment.
  auto pool = [&] {
    std::string all;
    for (const auto& s : randomCharacterSets(o)) all += s;
    return all;
  };
  EXPECT_EQ(randomCharacterSets(o).size(), 4u);
  EXPECT_EQ(pool().find_first_of("lIO01"), std::string::npos);
  o.similar = false;
  for (char c : std::string("lIO01")) EXPECT_NE(pool().find(c), std::string::npos) << c;
  o.similar = true;
  o.exclude = "-";
  const auto sets = randomCharacterSets(o);
  EXPECT_EQ(sets[3], "!@#$%^&*_=+?.");
  EXPECT_EQ(sets[0], std::string(kLowerSet));
  // Replaces the earlier exclusion. With similar on, 0 and 1 are already gone, so these eight
  // digits are the whole set.
  o.exclude = "23456789";
  EXPECT_EQ(randomCharacterSets(o).size(), 3u);  // the emptied digit set is dropped
  o.digits = false;
  o.symbols = false;
  EXPECT_EQ(randomCharacterSets(o).size(), 2u);
}

// With four sets and four characters, a password covers them all only by taking exactly one
// character from each.
TEST(GeneratePassword, RandomCoversEverySetInUse) {
  GeneratorOptions o;
  o.length = 4;
  for (int i = 0; i < 200; ++i) {
    const std::string pw = generatePassword(o);
    ASSERT_EQ(pw.size(), 4u);
    for (const auto& set : randomCharacterSets(o)) EXPECT_NE(pw.find_first_of(set), std::string::npos) << pw;
  }
  o.length = 3;  // shorter than the four sets: accepted without the coverage test
  for (int i = 0; i < 50; ++i) EXPECT_EQ(generatePassword(o).size(), 3u);
  o.length = 0;
  EXPECT_EQ(generatePassword(o), "");
}

TEST(GeneratePassword, ExcludedCharactersNeverAppear) {
  GeneratorOptions o;
  o.length = 64;
  o.exclude = "aeiouAEU-!2";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(generatePassword(o).find_first_of(o.exclude), std::string::npos);
  o.similar = false;
  o.exclude = "0123456789";
  for (int i = 0; i < 50; ++i) EXPECT_EQ(generatePassword(o).find_first_of(o.exclude), std::string::npos);
}

TEST(GeneratePassword, NothingLeftToUseGivesEmptyText) {
  GeneratorOptions o;
  o.exclude = std::string(kLowerSet) + std::string(kUpperSet) + std::string(kDigitSet) + std::string(kSymbolSet);
  EXPECT_EQ(generatePassword(o), "");
}

TEST(GeneratePassword, Memorable) {
  GeneratorOptions o;
  o.mode = GeneratorMode::memorable;
  const auto list = effLargeWordlist();
  const std::set<std::string_view> words(list.begin(), list.end());
  for (int i = 0; i < 50; ++i) {
    const auto parts = split(generatePassword(o), "-");
    // Hyphenated list words ("yo-yo") split further; count the trailing number instead.
    const std::string& number = parts.back();
    ASSERT_FALSE(number.empty());
    // The number runs from 0 to 99 without padding: 7 is written as 7, not 07.
    EXPECT_LE(std::stoi(number), 99);
    EXPECT_TRUE(number == "0" || number[0] != '0') << number;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(parts[0][0])));
  }
  o.digits = false;
  o.cap = false;
  // A space keeps hyphenated list words in one piece, and with cap off the words keep their listed
  // spelling, so each part can be looked up.
  o.sep = " ";
  o.words = 5;
  for (int i = 0; i < 50; ++i) {
    const auto parts = split(generatePassword(o), " ");
    ASSERT_EQ(parts.size(), 5u);
    for (const auto& w : parts) EXPECT_TRUE(words.contains(w)) << w;
  }
  o.sep = "::";
  o.digits = true;
  o.words = 3;
  const auto parts = split(generatePassword(o), "::");
  ASSERT_EQ(parts.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(words.contains(parts[static_cast<size_t>(i)])) << parts[static_cast<size_t>(i)];
}

TEST(GeneratePassword, PinsAreDigitsAndMayStartWithZero) {
  GeneratorOptions o;
  o.mode = GeneratorMode::pin;
  o.pin = 4;
  // If digits are drawn evenly, the chance that none of 400 pins starts with zero is 0.9^400,
  // about 5 × 10^-19.
  bool leadingZero = false;
  for (int i = 0; i < 400; ++i) {
    const std::string pin = generatePassword(o);
    ASSERT_EQ(pin.size(), 4u);
    EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);
    leadingZero |= pin[0] == '0';
  }
  EXPECT_TRUE(leadingZero);
}

TEST(GeneratorSettings, DefaultsFollowThePolicySettings) {
  EXPECT_EQ(defaultGeneratorOptions().length, 20);
  EXPECT_EQ(clearSuffix(), " \u00B7 clears in 90s");
  setGenLength(32);
  setClipboardClearSec(0);
  EXPECT_EQ(defaultGeneratorOptions().length, 32);
  EXPECT_EQ(defaultGeneratorOptions().mode, GeneratorMode::random);
  EXPECT_EQ(clearSuffix(), "");
  setClipboardClearSec(45);
  EXPECT_EQ(clearSuffix(), " \u00B7 clears in 45s");
  // Restores the values expected at the top of this test, which a repeated run in the same process
  // starts from.
  setGenLength(20);
  setClipboardClearSec(90);
}

TEST(GeneratorOptionsJson, RoundTripsAndIgnoresWrongTypes) {
  GeneratorOptions o;
  o.mode = GeneratorMode::pin;
  o.pin = 8;
  o.sep = ".";
  o.exclude = "x";
  const auto back = generatorOptionsFromJson(toJson(o));
  EXPECT_EQ(back.mode, GeneratorMode::pin);
  EXPECT_EQ(back.pin, 8);
  EXPECT_EQ(back.sep, ".");
  EXPECT_EQ(back.exclude, "x");
  // An unknown mode, text in place of a number and a number in place of a boolean give the
  // defaults instead of an error.
  const auto repaired = generatorOptionsFromJson({{"mode", "emoji"}, {"length", "long"}, {"digits", 1}});
  EXPECT_EQ(repaired.mode, GeneratorMode::random);
  EXPECT_EQ(repaired.length, 20);
  EXPECT_TRUE(repaired.digits);
}

}  // namespace
}  // namespace zqr::items
