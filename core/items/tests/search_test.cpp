/*
 * Tests the item list as a user sees it: which entries a filter and a search text let through, and
 * in what order they come. The fixture builds entries from a blank login plus a few changes, keeps
 * them in store order and reduces each result to its titles. Further tests cover the name collator
 * and the list headings on their own. On native builds ICU is included so that one test can change
 * the default locale; the Emscripten build leaves it out.
 */
#include <gtest/gtest.h>
#ifndef __EMSCRIPTEN__
#include <unicode/locid.h>
#endif

#include <deque>

#include "items/search.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

// A small vault store: entries in store order, as the client keeps them.
class FilterItemsTest : public ::testing::Test {
 protected:
  // The current size makes the ids unique: id-0, id-1 and so on. The update replaces whole
  // top-level members, so a changed "fields" does not merge with the blank ones, and normalizing
  // comes after it so that the entry is built from the final item. The returned reference stays
  // valid through later calls because push_back on a deque does not move existing elements.
  const ItemEntry& add(const std::string& title, const std::string& vault, json changes = json::object()) {
    Item item = blankItem("login", "a", "id-" + std::to_string(entries_.size()), 0);
    item["title"] = title;
    item.update(changes);
    entries_.push_back(makeItemEntry(normalizeItem(item), vault, collator_));
    return entries_.back();
  }

  // Runs the filter over pointers to the stored entries, in store order, and returns the titles in
  // result order.
  std::vector<std::string> titles(const ListFilter& filter, std::string_view search = "",
                                  std::string_view sort = "name") {
    std::vector<const ItemEntry*> visible;
    for (const auto& e : entries_) visible.push_back(&e);
    // Stands in for the vault tree: "parent" expands to itself and two descendants, and any other
    // id just to itself.
    const VaultWithChildren tree = [](std::string_view id) {
      return id == "parent" ? std::vector<std::string>{"parent", "child", "grandchild"}
                            : std::vector<std::string>{std::string(id)};
    };
    std::vector<std::string> out;
    for (const ItemEntry* e : filterItems(visible, filter, search, sort, tree))
      out.push_back(e->item["title"].get<std::string>());
    return out;
  }

  using Titles = std::vector<std::string>;
  // A fixed locale keeps the expected orders independent of the machine that runs the tests.
  NameCollator collator_{"en"};
  std::deque<ItemEntry> entries_;
};

// Each secret is searched by its full value, so an empty result means that the field is not
// searched at all. The visible custom field is the counter-check: it is found regardless of case,
// and by parts of its label and value together.
TEST_F(FilterItemsTest, SearchNeverMatchesSecretValues) {
  add("Login", "v", {{"fields", {{"password", "s3cretneedle"}, {"otp", "JBSWY3DPneedle"}}}});
  add("Card", "v", {{"type", "card"}, {"fields", {{"number", "4111999988887777"}, {"pin", "8642"}}}});
  add("Concealed", "v", {{"custom", {{{"label", "Code"}, {"type", "concealed"}, {"value", "hiddenneedle"}}}}});
  add("Visible", "v", {{"custom", {{{"label", "Locker"}, {"type", "text"}, {"value", "plainneedle"}}}}});
  for (const char* secret : {"s3cretneedle", "jbswy3dpneedle", "4111999988887777", "8642", "hiddenneedle"})
    EXPECT_EQ(titles({"all", ""}, secret), Titles{}) << secret;
  EXPECT_EQ(titles({"all", ""}, "PLAINneedle"), Titles{"Visible"});
  EXPECT_EQ(titles({"all", ""}, "  locker plain"), Titles{"Visible"});
}

TEST_F(FilterItemsTest, BlankSearchShowsEverything) {
  add("B", "v");
  add("A", "v");
  EXPECT_EQ(titles({"all", ""}, "    "), (Titles{"A", "B"}));
  // The ideographic space U+3000 counts as blank too, so trimming has to go beyond ASCII.
  EXPECT_EQ(titles({"all", ""}, "\u3000\t"), (Titles{"A", "B"}));
}

// Deletion outranks archiving: an item with both marks shows up in the trash and not in the
// archive. An archived favorite leaves the favorites, and an unknown filter behaves like "all".
TEST_F(FilterItemsTest, DeletedAndArchivedStates) {
  add("Live", "v");
  add("Archived", "v", {{"archived", true}});
  add("Deleted", "v", {{"trashed", 5}});
  add("ArchivedThenDeleted", "v", {{"archived", true}, {"trashed", 6}});
  add("Fav", "v", {{"fav", true}});
  add("ArchivedFav", "v", {{"fav", true}, {"archived", true}});
  EXPECT_EQ(titles({"all", ""}), (Titles{"Fav", "Live"}));
  EXPECT_EQ(titles({"archive", ""}), (Titles{"Archived", "ArchivedFav"}));
  EXPECT_EQ(titles({"trash", ""}), (Titles{"ArchivedThenDeleted", "Deleted"}));
  EXPECT_EQ(titles({"fav", ""}), (Titles{"Fav"}));
  EXPECT_EQ(titles({"nonsense", ""}), (Titles{"Fav", "Live"}));
}

TEST_F(FilterItemsTest, TypeTemplateVaultAndTagFilters) {
  add("Site", "parent");
  add("Card", "child", {{"type", "card"}});
  add("Nested", "grandchild");
  add("Other vault", "elsewhere", {{"tags", {"work"}}});
  // Both items carry the same template id but different names. The filter goes by the name stored
  // in each item, so "tpl:Gym" finds one and "tpl:Fitness" the other.
  add("Gym old", "v", {{"type", "custom"}, {"template", {{"id", "t"}, {"name", "Gym"}, {"color", "#000000"}}}});
  add("Gym renamed", "v", {{"type", "custom"}, {"template", {{"id", "t"}, {"name", "Fitness"}, {"color", "#000000"}}}});
  add("Tagged", "v", {{"tags", {"Work", "work stuff"}}});
  EXPECT_EQ(titles({"type", "card"}), (Titles{"Card"}));
  EXPECT_EQ(titles({"type", "tpl:Gym"}), (Titles{"Gym old"}));
  EXPECT_EQ(titles({"type", "tpl:Fitness"}), (Titles{"Gym renamed"}));
  EXPECT_EQ(titles({"vault", "parent"}), (Titles{"Card", "Nested", "Site"}));
  EXPECT_EQ(titles({"vault", "child"}), (Titles{"Card"}));
  // Tags match whole and with exact case, so neither "Work" nor "work stuff" is found.
  EXPECT_EQ(titles({"tag", "work"}), (Titles{"Other vault"}));
}

// "Apple" is stored before "apple", so the lower-case one coming first is the collator's doing and
// not store order. The accented title sorts under E, between banana and Zoo. The two time orders
// put the newest first; Apple and Éclair tie at 3 in "updated", and Apple stays ahead.
TEST_F(FilterItemsTest, NameOrderFollowsTheLocaleAndIsStable) {
  add("banana", "v", {{"updated", 1}, {"created", 30}});
  add("Apple", "v", {{"updated", 3}, {"created", 10}});
  add("apple", "v", {{"updated", 2}, {"created", 20}});
  add("\u00C9clair", "v", {{"updated", 3}, {"created", 40}});
  add("Zoo", "v", {{"updated", 0}, {"created", 0}});
  EXPECT_EQ(titles({"all", ""}), (Titles{"apple", "Apple", "banana", "\u00C9clair", "Zoo"}));
  EXPECT_EQ(titles({"all", ""}, "", "updated"), (Titles{"Apple", "\u00C9clair", "apple", "banana", "Zoo"}));
  EXPECT_EQ(titles({"all", ""}, "", "created"), (Titles{"\u00C9clair", "banana", "apple", "Apple", "Zoo"}));
}

// The notes tell the equal titles apart, which the titles helper could not do, so this test calls
// filterItems directly.
TEST_F(FilterItemsTest, EqualTitlesKeepStoreOrder) {
  add("Same", "v", {{"notes", "first"}});
  add("Same", "v", {{"notes", "second"}});
  add("Same", "v", {{"notes", "third"}});
  std::vector<const ItemEntry*> visible;
  for (const auto& e : entries_) visible.push_back(&e);
  const auto out = filterItems(visible, {"all", ""}, "", "name");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->item["notes"], "first");
  EXPECT_EQ(out[2]->item["notes"], "third");
}

// Without a locale setting ICU reports en_US_POSIX, which would put "Banana" before "apple"
// (the web build has no ICU; its order is the same).
TEST(NameCollator, NoLocaleSettingTakesTheNeutralOrder) {
#ifndef __EMSCRIPTEN__
  // The default locale belongs to the whole process. It is saved, switched just while the collator
  // is constructed, and restored before the expectations, so that later tests do not inherit it.
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
  NameCollator collator;
  icu::Locale::setDefault(before, status);
#else
  NameCollator collator;
#endif
  // Plain byte order would put both capitalized words before "apple"; the sort keys must group by
  // letter first and by case second.
  EXPECT_LT(collator.sortKey("apple"), collator.sortKey("Apple"));
  EXPECT_LT(collator.sortKey("Apple"), collator.sortKey("Banana"));
}

// Template headings are the filter value without its "tpl:" prefix. A vault that the lookup does
// not know falls back to "Vault", and an unknown filter kind to "All items".
TEST(FilterLabel, Headings) {
  const auto vaultName = [](std::string_view id) -> std::optional<std::string> {
    if (id == "v1") return "Family";
    return std::nullopt;
  };
  const std::pair<ListFilter, std::string> cases[] = {
      {{"all", ""}, "All items"},
      {{"fav", ""}, "Favorites"},
      {{"type", "login"}, "Logins"},
      {{"type", "card"}, "Credit cards"},
      {{"type", "identity"}, "Identities"},
      {{"type", "wifi"}, "Wireless networks"},
      {{"type", "tpl:Gym locker"}, "Gym locker"},
      {{"vault", "v1"}, "Family"},
      {{"vault", "gone"}, "Vault"},
      {{"tag", "work"}, "Tag: work"},
      {{"archive", ""}, "Archive"},
      {{"trash", ""}, "Recently deleted"},
      {{"weird", ""}, "All items"},
  };
  for (const auto& [filter, heading] : cases) EXPECT_EQ(filterLabel(filter, vaultName), heading) << filter.k;
}

}  // namespace
}  // namespace zqr::items
