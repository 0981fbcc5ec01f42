/*
 * Checks how two edited copies of an item are joined against their common base, how old passwords
 * are recorded on a save and combined afterwards, and how the file lists of two versions are put
 * together. The merge tests copy one base login into mine and theirs, change the copies, then
 * compare the merged members and the list of conflicts. The history tests instead pass a previous
 * and a next version with a time, feeding each result back in as the next previous version. Tests
 * share no state beyond the builder function, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "items/item.hpp"
#include "items/merge.hpp"
#include "items/password_history.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

// Rows in the edit table repeat these field values when they mean "unchanged", so altering ann,
// pw0 or mail.example here turns those rows into edits. The password pw0 is also the first value
// the history tests expect to see recorded.
Item baseLogin() {
  Item item = blankItem("login", "acct", "item-1", 1000);
  item["title"] = "Mail";
  item["notes"] = "old notes";
  item["fields"] = {{"username", "ann"}, {"password", "pw0"}, {"url", "mail.example"}};
  item["tags"] = {"home"};
  return item;
}

// Each row is a three-way merge: a member changed on one side takes that side's value, and one
// changed to different values on both sides keeps mine and is named in conflicts. Equal changes on
// both sides are no conflict. Fields are merged one by one, so username ann2 from mine and
// password pw1 from theirs end up together.
TEST(MergeItemVersions, TableOfEdits) {
  struct Case {
    const char* what;
    // A field left out of a replaced object counts as emptied, which is why rows spell out the
    // fields they don't mean to touch.
    json mineChanges;    // members set on mine (fields replace the whole object)
    json theirsChanges;  // members set on theirs
    // Members not listed here go unchecked, so a row proves nothing about them.
    json expected;       // members of the merged item
    std::vector<std::string> conflicts;
  };
  const Case cases[] = {
      {"both retitled differently: mine wins, reported",
       {{"title", "Mine"}}, {{"title", "Theirs"}}, {{"title", "Mine"}}, {"title"}},
      {"only theirs changed the notes", json::object(), {{"notes", "new"}}, {{"notes", "new"}}, {}},
      {"only mine changed the notes", {{"notes", "mine"}}, json::object(), {{"notes", "mine"}}, {}},
      {"both set the same new password",
       {{"fields", {{"username", "ann"}, {"password", "same"}, {"url", "mail.example"}}}},
       {{"fields", {{"username", "ann"}, {"password", "same"}, {"url", "mail.example"}}}},
       {{"fields", {{"username", "ann"}, {"password", "same"}, {"url", "mail.example"}}}},
       {}},
      {"mine emptied a field theirs left alone",
       {{"fields", {{"password", "pw0"}, {"url", "mail.example"}}}},
       json::object(),
       {{"fields", {{"password", "pw0"}, {"url", "mail.example"}}}},
       {}},
      {"theirs emptied a field mine left alone",
       json::object(),
       {{"fields", {{"username", "ann"}, {"password", "pw0"}}}},
       {{"fields", {{"username", "ann"}, {"password", "pw0"}}}},
       {}},
      {"different fields changed on each side",
       {{"fields", {{"username", "ann2"}, {"password", "pw0"}, {"url", "mail.example"}}}},
       {{"fields", {{"username", "ann"}, {"password", "pw1"}, {"url", "mail.example"}, {"otp", "ABCDEFGH"}}}},
       {{"fields", {{"username", "ann2"}, {"password", "pw1"}, {"url", "mail.example"}, {"otp", "ABCDEFGH"}}}},
       {}},
      {"both changed the password and the tags differently",
       {{"fields", {{"username", "ann"}, {"password", "m"}, {"url", "mail.example"}}}, {"tags", {"a"}}},
       {{"fields", {{"username", "ann"}, {"password", "t"}, {"url", "mail.example"}}}, {"tags", {"b"}}},
       {{"fields", {{"username", "ann"}, {"password", "m"}, {"url", "mail.example"}}}, {"tags", {"a"}}},
       {"tags", "password"}},
      {"theirs trashed, mine favourited",
       {{"fav", true}}, {{"trashed", 5000}}, {{"fav", true}, {"trashed", 5000}}, {}},
      {"theirs archived, mine untouched", json::object(), {{"archived", true}}, {{"archived", true}, {"trashed", nullptr}}, {}},
      {"icon set on mine only",
       {{"icon", {{"glyph", "mail"}, {"color", "#123456"}}}}, json::object(),
       {{"icon", {{"glyph", "mail"}, {"color", "#123456"}}}}, {}},
  };
  // Every row starts from a fresh base, so an edit in one row can't leak into the next.
  for (const auto& c : cases) {
    const Item base = baseLogin();
    Item mine = base, theirs = base;
    mine.update(c.mineChanges);
    theirs.update(c.theirsChanges);
    const MergeResult r = mergeItemVersions(base, mine, theirs);
    // The result is const, so indexing won't create a missing member: each expected key must exist
    // in the merged item, even when its value is null, as with trashed in the archived row.
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
      EXPECT_EQ(r.merged[it.key()], it.value()) << c.what << ": " << it.key();
    // The comparison includes order: tags comes before password because item members are reported
    // ahead of fields.
    EXPECT_EQ(r.conflicts, c.conflicts) << c.what;
  }
}

// Mine still holds the base icon, so the removal is the one change and wins. The key itself must
// be gone, since contains would still be true for a null icon.
TEST(MergeItemVersions, IconRemovedByOneSideIsAbsent) {
  Item base = baseLogin();
  base["icon"] = {{"glyph", "mail"}, {"color", "#123456"}};
  Item mine = base, theirs = base;
  theirs.erase("icon");
  EXPECT_FALSE(mergeItemVersions(base, mine, theirs).merged.contains("icon"));
}

// Both histories share the entry a at 10 and add one each. The joined list holds the shared entry
// once and is in time order: 10, 20, 30.
TEST(MergeItemVersions, UncomparedMembersComeFromTheirsAndHistoriesJoin) {
  Item base = baseLogin();
  Item mine = base, theirs = base;
  mine["pwHistory"] = {{{"v", "a"}, {"t", 10}}, {{"v", "pw-mine"}, {"t", 30}}};
  mine["pwChanged"] = 30;
  // Both sides differ here, yet this is not settled like a title: the merged item takes "them"
  // from theirs, where a compared member would have kept mine.
  mine["editedBy"] = "me";
  theirs["pwHistory"] = {{{"v", "a"}, {"t", 10}}, {{"v", "pw-theirs"}, {"t", 20}}};
  theirs["pwChanged"] = 20;
  theirs["editedBy"] = "them";
  theirs["files"] = {{{"id", "f1"}}};
  const Item merged = mergeItemVersions(base, mine, theirs).merged;
  EXPECT_EQ(merged["pwHistory"], (json{{{"v", "a"}, {"t", 10}}, {{"v", "pw-theirs"}, {"t", 20}},
                                       {{"v", "pw-mine"}, {"t", 30}}}));
  // Of the two times, 30 and 20, the later one is expected, matching the newest entry in the
  // joined history.
  EXPECT_EQ(merged["pwChanged"], 30);
  EXPECT_EQ(merged["editedBy"], "them");
  EXPECT_EQ(merged["files"], (json{{{"id", "f1"}}}));
  EXPECT_EQ(merged["id"], "item-1");
}

// The order can't come from sorting names, as title precedes notes and username precedes password.
// The field zeta follows the usual login fields, and url is absent because both sides left it
// equal.
TEST(MergeItemVersions, ConflictOrderIsFixedMembersThenFieldsInFormOrder) {
  const Item base = baseLogin();
  Item mine = base, theirs = base;
  mine["fields"] = {{"username", "m"}, {"password", "m"}, {"url", "mail.example"}, {"zeta", "m"}};
  theirs["fields"] = {{"username", "t"}, {"password", "t"}, {"url", "mail.example"}, {"zeta", "t"}};
  mine["notes"] = "m";
  theirs["notes"] = "t";
  mine["title"] = "m";
  theirs["title"] = "t";
  EXPECT_EQ(mergeItemVersions(base, mine, theirs).conflicts,
            (std::vector<std::string>{"title", "notes", "username", "password", "zeta"}));
}

// An entry pairs the replaced password with the time of the change that replaced it, not the time
// it was first set. Changing pw0 to pw1 at 1001 therefore records pw0 with 1001.
TEST(PasswordHistory, RuleOnSave) {
  Item v = baseLogin();
  // Three changes in a row: three entries, newest last.
  for (int i = 1; i <= 3; ++i) {
    Item next = v;
    next["fields"]["password"] = "pw" + std::to_string(i);
    // The result becomes the previous version of the next round, which is how the history grows
    // across saves.
    v = withPasswordHistory(&v, next, 1000 + i);
  }
  ASSERT_EQ(v["pwHistory"].size(), 3u);
  EXPECT_EQ(v["pwHistory"][0], (json{{"v", "pw0"}, {"t", 1001}}));
  EXPECT_EQ(v["pwHistory"][2], (json{{"v", "pw2"}, {"t", 1003}}));
  EXPECT_EQ(v["pwChanged"], 1003);

  // Changing only the username adds nothing and keeps pwChanged.
  Item renamed = v;
  renamed["fields"]["username"] = "bob";
  // The time 9999 must not show up anywhere, because the password is the same in both versions.
  const Item saved = withPasswordHistory(&v, renamed, 9999);
  EXPECT_EQ(saved["pwHistory"].size(), 3u);
  EXPECT_EQ(saved["pwChanged"], 1003);

  // Clearing the password records the old value.
  Item cleared = v;
  // This copy still carries the three earlier entries, so the later check that uses it as the
  // previous version expects 3, not 0.
  cleared["fields"].erase("password");
  const Item afterClear = withPasswordHistory(&v, cleared, 5000);
  EXPECT_EQ(afterClear["pwHistory"].back(), (json{{"v", "pw3"}, {"t", 5000}}));
  EXPECT_EQ(afterClear["pwChanged"], 5000);

  // Setting a password where there was none records nothing.
  EXPECT_EQ(withPasswordHistory(&cleared, v, 6000)["pwHistory"].size(), 3u);

  // A new item has no previous version.
  EXPECT_EQ(withPasswordHistory(nullptr, v, 7000), v);
}

// Changes 1 to 21 replace pw0 to pw20, which is 21 old values for 20 places. The current password,
// pw21, is not part of the history.
TEST(PasswordHistory, KeepsTheLastTwenty) {
  Item v = baseLogin();
  for (int i = 1; i <= 21; ++i) {
    Item next = v;
    next["fields"]["password"] = "pw" + std::to_string(i);
    v = withPasswordHistory(&v, next, i);
  }
  ASSERT_EQ(v["pwHistory"].size(), 20u);
  EXPECT_EQ(v["pwHistory"][0]["v"], "pw1");  // pw0 was dropped by the 21st change
  EXPECT_EQ(v["pwHistory"][19]["v"], "pw20");
}

// A changed card pin leaves an empty array, not a missing member.
TEST(PasswordHistory, TypesWithoutAGeneratedFieldKeepNoHistory) {
  Item card = blankItem("card", "a", "i", 0);
  card["fields"] = {{"pin", "1111"}};
  Item next = card;
  next["fields"]["pin"] = "2222";
  EXPECT_EQ(withPasswordHistory(&card, next, 10)["pwHistory"], json::array());
}

// Two entries are duplicates when both value and time agree: b at 2 appears twice and is kept
// once, while b at 3 stays.
TEST(MergePasswordHistory, SortsDeduplicatesAndKeepsTwenty) {
  const json merged = mergePasswordHistory(json{{{"v", "b"}, {"t", 2}},
                                                {{"v", "a"}, {"t", 1}},
                                                {{"v", "b"}, {"t", 2}},
                                                {{"v", "b"}, {"t", 3}},
                                                {{"v", "c"}, {"t", 2}}});
  EXPECT_EQ(merged, (json{{{"v", "a"}, {"t", 1}}, {{"v", "b"}, {"t", 2}}, {{"v", "c"}, {"t", 2}},
                          {{"v", "b"}, {"t", 3}}}));
  json many = json::array();
  // Pushed newest first, so the cut has to follow the sort: keeping 20 of the times 1 to 30 must
  // leave 11 to 30.
  for (int i = 30; i >= 1; --i) many.push_back({{"v", std::to_string(i)}, {"t", i}});
  const json last = mergePasswordHistory(many);
  ASSERT_EQ(last.size(), 20u);
  EXPECT_EQ(last.front()["t"], 11);
  EXPECT_EQ(last.back()["t"], 30);
  // Input that isn't an array gives an empty history instead of an error.
  EXPECT_EQ(mergePasswordHistory(json("junk")), json::array());
}

TEST(MergePasswordHistory, ValuesThatLookAlikeWhenJoinedStayApart) {
  // "a1" at 2 and "a" at 12 both read "a12" when value and time are simply joined.
  const json merged = mergePasswordHistory(json{{{"v", "a1"}, {"t", 2}}, {{"v", "a"}, {"t", 12}}});
  // Treating these two as one would silently lose an old password.
  EXPECT_EQ(merged.size(), 2u);
}

// The last two arguments are the ids this edit uploaded and the ids it removed. Theirs sets the
// starting list and its order; old2 is dropped and mine-new is appended. Being listed in mine is
// not enough: kept-by-mine-only is in neither id list, so it stays out.
TEST(FilesAfterMerge, KeepsTheirsDropsWhatThisEditRemovedAndAddsWhatItUploaded) {
  auto f = [](const char* id) { return json{{"id", id}, {"name", id}, {"size", 1}, {"type", "text/plain"}, {"key", "k"}}; };
  auto ids = [](const json& files) {
    std::vector<std::string> out;
    for (const auto& x : files) out.push_back(x["id"]);
    return out;
  };
  const json theirs = {f("old1"), f("old2"), f("theirs-new")};
  const json mine = {f("old1"), f("mine-new"), f("kept-by-mine-only")};
  EXPECT_EQ(ids(filesAfterMerge(theirs, mine, {"mine-new"}, {"old2"})),
            (std::vector<std::string>{"old1", "theirs-new", "mine-new"}));
  // An upload the other device already lists is not added twice; missing lists are empty.
  EXPECT_EQ(ids(filesAfterMerge(json::array({f("up")}), json::array({f("up")}), {"up"}, {})), std::vector<std::string>{"up"});
  // Default-constructed json is null, so this covers items that have no file list yet.
  EXPECT_EQ(filesAfterMerge(json(), json(), {}, {}), json::array());
}

}  // namespace
}  // namespace zqr::items
