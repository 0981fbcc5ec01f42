#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <set>
#include <string>

#include "items/generator.hpp"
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
      {"I love my dog", 26, 1, "Weak"},                      // short words are dropped, not counted
      {"Abacus.T-shirt.Zoom.Felt-5", 59, 2, "Fair"},         // a hyphenated word beside the separator
      {"Summer-2024", 20, 1, "Weak"},
      // Not a passphrase: a short word-like run among random characters, or separators that differ.
      {"RJ#lC28iN7lah5VS", 105, 4, "Strong"},
      {"Xq7#Lah9pR!vk2Wm", 105, 4, "Strong"},
      {"Hello#World$Again", 109, 4, "Strong"},
      // Not a word and digits: random letters change case often.
      {"AsxCfcARfhJBQJOXLvW3", 119, 4, "Strong"},
      {"pAsSwErD1", 54, 2, "Fair"},
  };
  for (const auto& c : cases) {
    const Strength s = estimateStrength(c.password);
    EXPECT_EQ(s.bits, c.bits) << c.password;
    EXPECT_EQ(s.lvl, c.lvl) << c.password;
    EXPECT_EQ(s.label, c.label) << c.password;
  }
}

// Random passwords of every character-set setting rate at least "Good" at the default length:
// the passphrase cap must not take a short word-like run for a word. The draws follow the
// generator's (uniform over the pool, every set in use present) from a fixed seed, so a
// failure names a password that reproduces.
TEST(EstimateStrength, RandomPasswordsOfEverySettingRateAtLeastGood) {
  std::mt19937 rng(20240611);
  for (int bitsOfSetting = 0; bitsOfSetting < 8; ++bitsOfSetting) {
    GeneratorOptions o;
    o.digits = (bitsOfSetting & 1) != 0;
    o.symbols = (bitsOfSetting & 2) != 0;
    o.similar = (bitsOfSetting & 4) != 0;
    const auto sets = randomCharacterSets(o);
    std::string pool;
    for (const auto& set : sets) pool += set;
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (int n = 0; n < 5000; ++n) {
      std::string pw;
      do {
        pw.clear();
        for (int i = 0; i < 20; ++i) pw += pool[pick(rng)];
      } while (!std::all_of(sets.begin(), sets.end(), [&](const std::string& set) {
        return pw.find_first_of(set) != std::string::npos;
      }));
      ASSERT_GE(estimateStrength(pw).lvl, 3) << pw << " (setting " << bitsOfSetting << ")";
    }
  }
  // And straight from the generator, a smaller sample.
  for (int n = 0; n < 200; ++n) {
    const std::string pw = generatePassword(GeneratorOptions{});
    EXPECT_EQ(estimateStrength(pw).label, "Strong") << pw;
  }
}

// Generated passphrases keep the passphrase rating: 13 bits a word (the parts of a hyphenated word
// such as "drop-down" count apart, a one- or two-letter part not at all), 7 more with the number,
// whatever the words and separator; a PIN is rated by the general rule.
int passphraseBits(const std::string& pw) {
  int words = 0;
  bool digit = false;
  for (size_t i = 0; i < pw.size();) {
    size_t run = 0;
    while (i < pw.size() && std::isalpha(static_cast<unsigned char>(pw[i]))) ++i, ++run;
    if (run > 2) ++words;
    if (i < pw.size()) digit = digit || std::isdigit(static_cast<unsigned char>(pw[i])), ++i;
  }
  return 13 * words + (digit ? 7 : 0);
}

TEST(EstimateStrength, GeneratedPassphrasesAndPinsKeepTheirRatings) {
  for (const char* sep : {"-", ".", "_", " ", ","}) {
    GeneratorOptions o;
    o.mode = GeneratorMode::memorable;
    o.sep = sep;
    for (int n = 0; n < 200; ++n) {
      const std::string pw = generatePassword(o);
      EXPECT_EQ(estimateStrength(pw).bits, passphraseBits(pw)) << pw;
    }
    o.digits = false;
    o.cap = false;
    o.words = 3;
    for (int n = 0; n < 200; ++n) {
      const std::string pw = generatePassword(o);
      EXPECT_EQ(estimateStrength(pw).bits, passphraseBits(pw)) << pw;
    }
  }
  GeneratorOptions pin;
  pin.mode = GeneratorMode::pin;
  for (int n = 0; n < 50; ++n) {
    const std::string pw = generatePassword(pin);
    const Strength s = estimateStrength(pw);
    EXPECT_EQ(s.label, "Weak") << pw;
    EXPECT_LE(s.bits, 20) << pw;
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

TEST(EstimateStrength, JsonForm) {
  EXPECT_EQ(toJson(estimateStrength("password")),
            (nlohmann::json{{"bits", 2}, {"lvl", 1}, {"label", "Weak"}, {"pct", 2}, {"color", "#DC2626"}}));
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
