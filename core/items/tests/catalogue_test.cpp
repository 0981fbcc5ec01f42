/*
 * Pins the built-in tables: item types, field kinds, glyphs, the word list and the JSON document
 * that carries them to the UI. Sizes and end entries are fixed as numbers, so adding or removing
 * an entry means updating the tests too. Loops over the tables check rules that have to hold for
 * each entry, such as unique keys and valid colours.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "items/catalogue_json.hpp"
#include "items/glyphs.hpp"
#include "items/item_types.hpp"
#include "items/wordlist.hpp"

namespace zqr::items {
namespace {

TEST(ItemCatalogue, HasTwentyTwoTypesInOrderWithKnownGlyphs) {
  ASSERT_EQ(itemTypes().size(), 22u);
  EXPECT_EQ(itemTypes().front().key, "login");
  EXPECT_EQ(itemTypes().back().key, "custom");
  std::set<std::string_view> keys;
  for (const auto& t : itemTypes()) {
    // The second member of insert's result is false for a key already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(keys.insert(t.key).second) << t.key;
    EXPECT_TRUE(isLibraryGlyph(t.glyph)) << t.key;
    EXPECT_TRUE(isHexColor(t.color)) << t.key;
  }
}

TEST(ItemCatalogue, GeneratedFieldPerType) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"login", "password"}, {"wifi", "password"},  {"database", "password"}, {"server", "password"},
      {"email", "password"}, {"crypto", "password"}, {"router", "basePw"},     {"api", "credential"},
  };
  for (const auto& t : itemTypes()) {
    // Stays empty for types outside the table above, so a generated field that appears on another
    // type fails the test as well.
    std::optional<std::string_view> want;
    for (const auto& [type, key] : expected)
      if (type == t.key) want = key;
    EXPECT_EQ(generatedFieldKey(t.key), want) << t.key;
  }
  EXPECT_EQ(generatedFieldKey("nonsense"), std::nullopt);
}

TEST(ItemCatalogue, UnknownTypeFallsBackToSecureNote) {
  EXPECT_EQ(itemType("spaceship").key, "note");
  EXPECT_EQ(itemType("spaceship").label, "Secure note");
  EXPECT_EQ(itemType("spaceship").color, "#475569");
  EXPECT_TRUE(typeFields("spaceship").empty());
  EXPECT_TRUE(typeFields("note").empty());
  EXPECT_EQ(typeFields("card").size(), 6u);
}

TEST(ItemCatalogue, OnlyLoginHasAnOtpField) {
  // Comparing the flag with the condition works both ways: a flag on any other field fails, and so
  // does a login "otp" field without it.
  for (const auto& t : itemTypes())
    for (const auto& f : t.fields) EXPECT_EQ(f.otp, t.key == "login" && f.k == "otp") << t.key << "." << f.k;
}

TEST(ItemCatalogue, CustomFieldKindsDefaultToText) {
  ASSERT_EQ(customFieldKinds().size(), 6u);
  EXPECT_EQ(customFieldKinds()[2].key, "concealed");
  EXPECT_EQ(customFieldKinds()[2].label, "Password");
  EXPECT_EQ(effectiveFieldKind("otp"), "otp");
  EXPECT_EQ(effectiveFieldKind("rich-text"), "text");
}

TEST(GlyphLibrary, SixtyThreeUniqueNamesInSevenGroups) {
  ASSERT_EQ(glyphLibrary().size(), 63u);
  std::set<std::string_view> names, groups;
  for (const auto& g : glyphLibrary()) {
    EXPECT_TRUE(names.insert(g.name).second) << g.name;
    EXPECT_TRUE(isGlyphName(g.name)) << g.name;
    groups.insert(g.group);
  }
  EXPECT_EQ(groups.size(), 7u);
  // "rocket" is drawn as "app", while "wifi" is drawn as itself.
  EXPECT_EQ(drawnGlyph("rocket"), "app");
  EXPECT_EQ(drawnGlyph("wifi"), "wifi");
}

TEST(WordList, HasTheFullListInPublishedOrder) {
  const auto words = effLargeWordlist();
  // 7776 is 6 to the power of 5, one word for each result of five dice, so a lost or extra word
  // would break that mapping.
  ASSERT_EQ(words.size(), 7776u);
  EXPECT_EQ(words.front(), "abacus");
  EXPECT_EQ(words.back(), "zoom");
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
}

TEST(CatalogueJson, CarriesTheTablesTheUiNeeds) {
  const auto doc = itemsCatalogueJson();
  // ASSERT rather than EXPECT, since types[0] is read next and indexing past the end of a const
  // JSON array is undefined.
  ASSERT_EQ(doc["types"].size(), 22u);
  const auto& login = doc["types"][0];
  EXPECT_EQ(login["label"], "Login");
  // Position matters here: the password must stay the second login field, marked both secret and
  // generated, in line with generatedFieldKey("login").
  EXPECT_EQ(login["fields"][1]["k"], "password");
  EXPECT_EQ(login["fields"][1]["secret"], true);
  EXPECT_EQ(login["fields"][1]["gen"], true);
  EXPECT_EQ(doc["glyphs"].size(), 63u);
  EXPECT_EQ(doc["customFieldKinds"].size(), 6u);
  EXPECT_EQ(doc["generator"]["sets"]["symbols"], "!@#$%^&*-_=+?.");
}

}  // namespace
}  // namespace zqr::items
