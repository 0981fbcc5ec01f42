/*
 * Checks the item model on hand-built JSON: repair of stored items, blank and duplicated items,
 * field accessors, the overview projection, icons, avatars and templates. Each test builds a value
 * with blankItem, itemFromTemplate or a literal, runs one function on it and compares members or
 * the whole result. normalizeItem is the common yardstick: what blankItem and itemFromTemplate
 * produce must come out of it unchanged. Ids, account names and times are passed in as arguments,
 * so results are exact and the tests share no state or order.
 */
#include <gtest/gtest.h>

#include "items/glyphs.hpp"
#include "items/item.hpp"
#include "items/item_text.hpp"
#include "items/templates.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

// Null, an array, a string, a number and a boolean are all accepted without an error. The result
// carries the usual members with their empty values, so later code can read them without asking
// whether they exist.
TEST(NormalizeItem, NonObjectsBecomeEmptyNotes) {
  for (const json& raw : {json(), json::array({1, 2}), json("login"), json(42), json(true)}) {
    // The item is const, and nlohmann's const operator[] requires the key to be present. Only
    // members that normalisation writes every time may be read this way; an optional one such as
    // `icon` needs contains() first.
    const Item item = normalizeItem(raw);
    EXPECT_EQ(item["type"], "note") << raw;
    EXPECT_EQ(item["title"], "");
    EXPECT_EQ(item["fields"], json::object());
    EXPECT_EQ(item["trashed"], nullptr);
    EXPECT_EQ(item["pwHistory"], json::array());
    EXPECT_EQ(item["fav"], false);
    EXPECT_EQ(item["files"], json::array());
  }
}

// Each row: a stored item and what normalisation makes of its members.
struct RepairCase {
  // Printed when a comparison fails. All rows run in one test body, so this text is what tells
  // them apart.
  const char* what;
  json stored;
  json expected;  // members of the result that must equal these
  // Keys that must not exist at all, which is stricter than being null: a bad `trashed` stays as
  // null, while a bad `icon` or `template` has to disappear.
  std::vector<std::string> absent;
};

// Wrong values are converted where they have a text form and dropped otherwise. In `fields`, the
// number 1234 becomes "1234", while an empty string and an object vanish; `urls` loses its null
// but keeps 5 as "5". A missing `pwChanged` takes the value of `created`, a history entry without
// `v` is dropped, and one without `t` gets time 0.
TEST(NormalizeItem, RepairsMalformedMembers) {
  // nlohmann turns a brace list into an object when every element is a pair that starts with a
  // string, and into an array otherwise. So `{{"id", "f"}}` in the "files not an array" row is an
  // object, and the extra braces in the "files kept" row make it a list holding that object. Count
  // the braces when adding a row.
  const RepairCase cases[] = {
      {"unknown type", {{"type", "spaceship"}, {"title", "X"}}, {{"type", "note"}, {"title", "X"}}, {}},
      {"type not a string", {{"type", 7}}, {{"type", "note"}}, {}},
      {"empty and non-text field values",
       {{"type", "login"}, {"fields", {{"username", "ann"}, {"password", ""}, {"url", {{"x", 1}}}, {"pin", 1234}}}},
       {{"fields", {{"username", "ann"}, {"pin", "1234"}}}},
       {}},
      {"fields not an object", {{"fields", json::array({"a"})}}, {{"fields", json::object()}}, {}},
      {"lists of mixed values",
       {{"urls", {"a.com", 5, nullptr, "b.com"}}, {"tags", "work"}},
       {{"urls", {"a.com", "5", "b.com"}}, {"tags", json::array()}},
       {}},
      {"custom fields",
       {{"custom", {"junk", {{"label", "PIN"}, {"type", "concealed"}, {"value", 12}}, {{"type", 3}, {"tpl", 1}}}}},
       {{"custom",
         {{{"label", "PIN"}, {"type", "concealed"}, {"value", "12"}},
          {{"label", ""}, {"type", "text"}, {"value", ""}, {"tpl", true}}}}},
       {}},
      {"custom kind from a newer client is kept",
       {{"custom", {{{"label", "L"}, {"type", "rich"}, {"value", "v"}}}}},
       {{"custom", {{{"label", "L"}, {"type", "rich"}, {"value", "v"}}}}},
       {}},
      {"flags by truthiness",
       {{"fav", "yes"}, {"archived", 0}, {"exactHost", 1}},
       {{"fav", true}, {"archived", false}, {"exactHost", true}},
       {}},
      {"exactHost false is absent", {{"exactHost", false}}, json::object(), {"exactHost"}},
      {"ssh agent offer order", {{"type", "ssh"}, {"sshAgent", 2}}, {{"sshAgent", 2}}, {}},
      {"ssh agent offer only on ssh items and positive",
       {{"type", "login"}, {"sshAgent", 1}}, json::object(), {"sshAgent"}},
      {"ssh agent offer not a number", {{"type", "ssh"}, {"sshAgent", "yes"}}, json::object(), {"sshAgent"}},
      {"ssh agent offer zero", {{"type", "ssh"}, {"sshAgent", 0}}, json::object(), {"sshAgent"}},
      {"trashed not a number", {{"trashed", "yesterday"}}, {{"trashed", nullptr}}, {}},
      {"times", {{"created", 1000}, {"updated", 2000.7}}, {{"created", 1000}, {"updated", 2000}, {"pwChanged", 1000}}, {}},
      {"pwChanged kept", {{"created", 1000}, {"pwChanged", 1500}}, {{"pwChanged", 1500}}, {}},
      {"no times at all", json::object(), {{"created", 0}, {"updated", 0}, {"pwChanged", 0}, {"editedBy", ""}}, {}},
      {"password history entries",
       {{"pwHistory", {{{"v", "old"}, {"t", 5}}, {{"t", 6}}, "x", {{"v", "older"}}}}},
       {{"pwHistory", {{{"v", "old"}, {"t", 5}}, {{"v", "older"}, {"t", 0}}}}},
       {}},
      {"files not an array", {{"files", {{"id", "f"}}}}, {{"files", json::array()}}, {}},
      {"files kept", {{"files", {{{"id", "f"}, {"name", "a.pdf"}}}}}, {{"files", {{{"id", "f"}, {"name", "a.pdf"}}}}}, {}},
      {"unknown members dropped", {{"secretSauce", 1}, {"overview", "x"}}, json::object(), {"secretSauce", "overview"}},
      {"template without string id", {{"template", {{"id", 5}, {"name", "T"}}}}, json::object(), {"template"}},
      {"template repaired",
       {{"template", {{"id", "t1"}, {"name", 12}, {"glyph", "Rocket"}, {"extra", true}}}},
       {{"template", {{"id", "t1"}, {"name", "12"}, {"color", ""}}}},
       {}},
      {"template glyph kept when it is a name",
       {{"template", {{"id", "t1"}, {"name", "N"}, {"color", "#112233"}, {"glyph", "rocket"}}}},
       {{"template", {{"id", "t1"}, {"name", "N"}, {"color", "#112233"}, {"glyph", "rocket"}}}},
       {}},
      {"valid icon reduced", {{"icon", {{"glyph", "key"}, {"color", "#0f766e"}, {"x", 1}}}},
       {{"icon", {{"glyph", "key"}, {"color", "#0f766e"}}}}, {}},
      {"icon colour without #", {{"icon", {{"glyph", "key"}, {"color", "0F766E"}}}}, json::object(), {"icon"}},
      {"icon glyph with a capital", {{"icon", {{"glyph", "Key"}, {"color", "#0F766E"}}}}, json::object(), {"icon"}},
      {"icon glyph of 33 characters", {{"icon", {{"glyph", std::string(33, 'a')}, {"color", "#0F766E"}}}},
       json::object(), {"icon"}},
  };
  // A row with an empty expected object skips the inner comparison and relies on its `absent` keys
  // alone.
  for (const auto& c : cases) {
    const Item item = normalizeItem(c.stored);
    // Only the listed members are compared, but each is compared whole. In the first `fields` row,
    // a leftover empty `password` would therefore fail the test, although the row never names it
    // in its result.
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
      EXPECT_EQ(item[it.key()], it.value()) << c.what << ": " << it.key();
    for (const auto& key : c.absent) EXPECT_FALSE(item.contains(key)) << c.what << ": " << key;
  }
}

// Normalising valid data must lose nothing and add nothing. Comparing the whole item catches both,
// for example a `glyph` added to a template reference that has none.
TEST(NormalizeItem, KeepsAWellFormedItemUnchanged) {
  Item item = blankItem("login", "acct-1", "id-1", 1000);
  item["title"] = "Mail";
  item["fields"] = {{"username", "ann"}, {"password", "pw"}};
  item["icon"] = {{"glyph", "mail"}, {"color", "#123456"}};
  item["template"] = {{"id", "t"}, {"name", "n"}, {"color", "#123456"}};
  // This has to be true: a false `exactHost` is removed by normalisation, and the two items would
  // then differ.
  item["exactHost"] = true;
  EXPECT_EQ(normalizeItem(item), item);
}

// Normalisation tests only the form of a glyph name, not whether a drawing for it exists. "rocket"
// passes and stays in the data, and the fallback to "app" happens when drawnGlyph is asked what to
// show.
TEST(NormalizeItem, AnIconGlyphOutsideTheLibraryIsKeptAndDrawnAsApp) {
  const Item item = normalizeItem(json{{"icon", {{"glyph", "rocket"}, {"color", "#0F766E"}}}});
  // Stops the test here when the icon is gone, since the next line reads it from a const item.
  ASSERT_TRUE(item.contains("icon"));
  EXPECT_EQ(drawnGlyph(item["icon"]["glyph"].get<std::string>()), "app");
}

// The one time argument fills `created`, `updated` and `pwChanged` alike, so a new item's password
// counts as set at its creation.
TEST(BlankItem, StartsEmptyAtTheGivenTime) {
  const Item item = blankItem("card", "acct", "0190-id", 1234);
  EXPECT_EQ(item["id"], "0190-id");
  EXPECT_EQ(item["type"], "card");
  EXPECT_EQ(item["editedBy"], "acct");
  EXPECT_EQ(item["created"], 1234);
  EXPECT_EQ(item["updated"], 1234);
  EXPECT_EQ(item["pwChanged"], 1234);
  EXPECT_EQ(item["trashed"], nullptr);
  // Ties the two functions together: a member that blankItem writes and normalizeItem drops, or a
  // default that only normalizeItem adds, makes this fail.
  EXPECT_EQ(item, normalizeItem(item));
}

TEST(ItemAccessors, FieldValuePrimaryPasswordAndOtpSecrets) {
  Item login = blankItem("login", "a", "i", 0);
  login["fields"] = {{"username", "ann"}, {"password", "hunter2"}, {"otp", "JBFHX9CSUMMI2IFV"}};
  // The three entries test the filter of otpSecrets: a filled otp entry is taken, an empty one is
  // skipped, and a text entry is skipped whatever it holds.
  login["custom"] = {{{"label", "Backup code"}, {"type", "otp"}, {"value", "otpauth://totp/x?secret=ABCDEFGH"}},
                     {{"label", "Empty"}, {"type", "otp"}, {"value", ""}},
                     {{"label", "Note"}, {"type", "text"}, {"value", "hello"}}};
  EXPECT_EQ(fieldValue(login, "username"), "ann");
  EXPECT_EQ(fieldValue(login, "missing"), "");
  // `cf:` addresses a custom field by its index from zero, so `cf:2` is the third entry, "Note".
  // With three entries `cf:3` is past the end, and `cf:x` is no number; both give an empty string
  // instead of an error.
  EXPECT_EQ(fieldValue(login, "cf:2"), "hello");
  EXPECT_EQ(fieldValue(login, "cf:3"), "");
  EXPECT_EQ(fieldValue(login, "cf:x"), "");
  EXPECT_EQ(primaryPassword(login), "hunter2");
  // The order counts: the item's own `otp` field comes first, then the custom fields in their
  // stored order. Values come back as stored, either a bare secret or a whole otpauth address.
  EXPECT_EQ(otpSecrets(login), (std::vector<std::string>{"JBFHX9CSUMMI2IFV", "otpauth://totp/x?secret=ABCDEFGH"}));

  Item router = blankItem("router", "a", "i", 0);
  // A router has two passwords, and the base station's is the primary one even though the Wi-Fi
  // password is filled too.
  router["fields"] = {{"basePw", "base"}, {"wifiPw", "wifi"}};
  EXPECT_EQ(primaryPassword(router), "base");
  EXPECT_EQ(primaryPassword(blankItem("card", "a", "i", 0)), "");
  // A value that is not an object is tolerated and has no password.
  EXPECT_EQ(primaryPassword(json("not an item")), "");
}

TEST(ItemAccessors, TemplateNameAndColourWinOverTheType) {
  Item item = blankItem("custom", "a", "i", 0);
  EXPECT_EQ(itemTypeLabel(item), "Custom item");
  EXPECT_EQ(itemColor(item), "#0F766E");
  item["template"] = {{"id", "t"}, {"name", "Gym locker"}, {"color", "#AA0000"}};
  EXPECT_EQ(itemTypeLabel(item), "Gym locker");
  EXPECT_EQ(itemColor(item), "#AA0000");
  // Empty strings count as not set. Normalisation gives a template reference without a colour an
  // empty one, so label and colour must then fall back to those of the type.
  item["template"] = {{"id", "t"}, {"name", ""}, {"color", ""}};
  EXPECT_EQ(itemTypeLabel(item), "Custom item");
  EXPECT_EQ(itemColor(item), "#0F766E");
}

TEST(ItemOverview, IsTheReducedProjection) {
  Item item = blankItem("login", "a", "i", 0);
  item["title"] = "Bank";
  item["fields"] = {{"username", "ann"}, {"password", "secret"}, {"url", "bank.com"}};
  item["urls"] = {"", "m.bank.com"};
  item["tags"] = {"money"};
  item["fav"] = true;
  // The whole object is compared, so a password slipping into the overview would fail the test.
  // `urls` puts the `url` field before the "More websites" entries and leaves out the empty one:
  // "bank.com", then "m.bank.com". The parentheses around the literal are needed because the macro
  // would otherwise split its arguments at the commas inside the braces.
  EXPECT_EQ(itemOverview(item), (json{{"type", "login"},
                                      {"title", "Bank"},
                                      {"subtitle", "ann"},
                                      {"urls", {"bank.com", "m.bank.com"}},
                                      {"tags", {"money"}},
                                      {"fav", true},
                                      {"archived", false}}));
}

// A glyph is a non-empty run such as "a-9", and a colour is "#" with exactly six hex digits in
// either case. "#abcdeg" fails on its last letter and "#abcdef0" on its length; both members are
// required.
TEST(GlyphIcons, PatternsForGlyphAndColour) {
  EXPECT_TRUE(isGlyphIcon(json{{"glyph", "key"}, {"color", "#abcdef"}}));
  EXPECT_TRUE(isGlyphIcon(json{{"glyph", "a-9"}, {"color", "#ABCDEF"}}));
  EXPECT_FALSE(isGlyphIcon(json{{"glyph", ""}, {"color", "#abcdef"}}));
  EXPECT_FALSE(isGlyphIcon(json{{"glyph", "key"}, {"color", "#abcdeg"}}));
  EXPECT_FALSE(isGlyphIcon(json{{"glyph", "key"}, {"color", "#abcdef0"}}));
  EXPECT_FALSE(isGlyphIcon(json{{"glyph", "key"}}));
  EXPECT_FALSE(isGlyphIcon(json("key")));
}

TEST(NormalizeAvatar, ImageOrGlyphOrNothing) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  // A valid image wins over a glyph, and the result holds the image alone.
  EXPECT_EQ(normalizeAvatar(json{{"image", png}, {"glyph", "key"}}), (json{{"image", png}}));
  EXPECT_EQ(normalizeAvatar(json{{"glyph", "key"}, {"color", "#000000"}}),
            (json{{"glyph", "key"}, {"color", "#000000"}}));
  // An image that fails its test gives no avatar even beside a valid glyph.
  EXPECT_EQ(normalizeAvatar(json{{"image", "data:image/gif;base64,R0lG"}, {"glyph", "key"}, {"color", "#000000"}}),
            std::nullopt);
  // Three padding characters can never end base64 data, which has at most two.
  EXPECT_EQ(normalizeAvatar(json{{"image", "data:image/png;base64,abc==="}}), std::nullopt);
  // The payload uses a valid character and its length divides by 4, so size is the only thing
  // wrong with it.
  EXPECT_EQ(normalizeAvatar(json{{"image", "data:image/png;base64," + std::string(20000, 'A')}}), std::nullopt);
  EXPECT_EQ(normalizeAvatar(json{{"image", "data:image/webp;base64,"}}), std::nullopt);
  EXPECT_EQ(normalizeAvatar(json(nullptr)), std::nullopt);
  // An `image` that is not a string counts as missing, so the glyph is used. That differs from the
  // text images above, which give no avatar at all when they fail.
  EXPECT_TRUE(normalizeAvatar(json{{"image", 5}, {"glyph", "key"}, {"color", "#000000"}}));
}

TEST(Templates, NormalizeAndMakeItems) {
  // Nearly every member breaks a rule: a name of 70 characters, a colour that is no hex value, a
  // glyph with capitals and a space, a label of 90 characters and an unknown field type.
  const json stored = {{"id", "tpl-1"},
                       {"name", std::string(70, 'n')},
                       {"color", "teal"},
                       {"glyph", "Bad Glyph"},
                       {"fields",
                        {{{"label", "Locker"}, {"type", "text"}},
                         {{"label", std::string(90, 'l')}, {"type", "hologram"}},
                         {{"label", "Code"}, {"type", "concealed"}}}}};
  const auto tpl = normalizeTemplate(stored);
  ASSERT_TRUE(tpl);
  EXPECT_EQ((*tpl)["name"].get<std::string>().size(), 60u);
  // A template with an unusable colour gets the default one. The reference kept inside an item
  // differs: without a colour it gets an empty string.
  EXPECT_EQ((*tpl)["color"], "#0F766E");
  EXPECT_FALSE(tpl->contains("glyph"));
  EXPECT_EQ((*tpl)["fields"][1]["label"].get<std::string>().size(), 80u);
  EXPECT_EQ((*tpl)["fields"][1]["type"], "text");
  EXPECT_EQ(normalizeTemplate(json{{"name", "no id"}}), std::nullopt);
  // A template needs only its string id to survive; a `fields` value that is not a list becomes an
  // empty list.
  EXPECT_EQ(normalizeTemplate(json{{"id", "x"}, {"fields", "nope"}})->at("fields"), json::array());
  // Of the three entries only the first has a string id; the one with a numeric id and the bare
  // string are dropped.
  EXPECT_EQ(normalizeTemplates(json::array({stored, json{{"id", 3}}, "x"})).size(), 1u);

  const json good = {{"id", "t2"}, {"name", "Gym"}, {"color", "#112233"}, {"glyph", "heart"},
                     {"fields", {{{"label", "Locker"}, {"type", "text"}}, {{"label", "Code"}, {"type", "concealed"}}}}};
  const Item item = itemFromTemplate(good, "acct", "item-1", 99);
  EXPECT_EQ(item["type"], "custom");
  // The reference keeps id, name, colour and glyph but not `fields`. Those become the item's
  // `custom` entries, each with an empty value and `tpl` set to mark it as coming from the
  // template.
  EXPECT_EQ(item["template"], (json{{"id", "t2"}, {"name", "Gym"}, {"color", "#112233"}, {"glyph", "heart"}}));
  EXPECT_EQ(item["custom"], (json{{{"label", "Locker"}, {"type", "text"}, {"value", ""}, {"tpl", true}},
                                  {{"label", "Code"}, {"type", "concealed"}, {"value", ""}, {"tpl", true}}}));
  EXPECT_EQ(item["created"], 99);
  EXPECT_EQ(item, normalizeItem(item));
}

TEST(Templates, NamesAreCutByCharactersNotBytes) {
  // The é takes two bytes in UTF-8, so this name has 61 characters but 63 bytes. Cutting after 60
  // bytes would leave half of the first é; cutting after 60 characters keeps it whole and drops
  // the second.
  const std::string name = std::string(59, 'a') + "\u00E9\u00E9";  // 61 characters
  const auto tpl = normalizeTemplate(json{{"id", "t"}, {"name", name}});
  EXPECT_EQ((*tpl)["name"], std::string(59, 'a') + "\u00E9");
}

// Trimming comes before the test for empty labels: "   " trims to nothing, so that field goes,
// type and all. The unknown type "bogus" becomes "text" as in any normalised template.
TEST(Templates, SavedAsTheEditorStoresThem) {
  const json edited = {{"id", "t"},
                       {"name", "  Gym  "},
                       {"color", "#112233"},
                       {"glyph", "heart"},
                       {"fields", json::array({{{"label", " Locker "}, {"type", "text"}},
                                               {{"label", "   "}, {"type", "concealed"}},
                                               {{"label", "Code"}, {"type", "bogus"}}})}};
  EXPECT_EQ(*templateForSaving(edited),
            (json{{"id", "t"}, {"name", "Gym"}, {"color", "#112233"}, {"glyph", "heart"},
                  {"fields", json::array({{{"label", "Locker"}, {"type", "text"}}, {{"label", "Code"}, {"type", "text"}}})}}));
  EXPECT_EQ(templateForSaving(json{{"name", "no id"}}), std::nullopt);
}

TEST(Templates, NamesAreTakenIgnoringCaseAndSpaces) {
  const json list = json::array({{{"id", "a"}, {"name", "Gym membership"}}, {{"id", "b"}, {"name", "École"}}});
  EXPECT_TRUE(templateNameTaken(list, " gym MEMBERSHIP ", "new"));
  EXPECT_FALSE(templateNameTaken(list, "Gym membership", "a"));  // its own name
  // É and é must match, so folding only ASCII letters would not be enough.
  EXPECT_TRUE(templateNameTaken(list, "école", "new"));
  // The whole name has to match; "Gym" is merely the start of a taken name.
  EXPECT_FALSE(templateNameTaken(list, "Gym", "new"));
}

// The copy keeps the content, here title and fields, but none of the source's state: favourite,
// archive and trash marks, password history and attached files all start afresh. The source sets
// each of them to a non-default value, so one that is carried over shows up.
TEST(Duplicate, StartsAFreshItemFromTheCopy) {
  Item source = blankItem("login", "them", "old", 5);
  source["title"] = "Bank";
  source["fields"] = {{"password", "pw"}};
  source["fav"] = true;
  source["archived"] = true;
  source["trashed"] = 77;
  source["pwHistory"] = json::array({{{"v", "old"}, {"t", 3}}});
  source["files"] = json::array({{{"id", "f"}}});
  const Item copy = duplicateItem(source, "me", "new", 100);
  EXPECT_EQ(copy["id"], "new");
  EXPECT_EQ(copy["title"], "Bank (copy)");
  EXPECT_EQ(copy["fields"], source["fields"]);
  EXPECT_EQ(copy["fav"], false);
  EXPECT_EQ(copy["archived"], false);
  EXPECT_EQ(copy["trashed"], nullptr);
  EXPECT_EQ(copy["pwHistory"], json::array());
  EXPECT_EQ(copy["files"], json::array());
  EXPECT_EQ(copy["created"], 100);
  // The password is the same, yet its age restarts at the time of copying, because the copy counts
  // as a new item.
  EXPECT_EQ(copy["pwChanged"], 100);
  EXPECT_EQ(copy["editedBy"], "me");
  EXPECT_EQ(source["id"], "old");  // the source is untouched
}

}  // namespace
}  // namespace zqr::items
