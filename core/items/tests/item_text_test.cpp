/*
 * Checks the texts derived from an item for lists and search: its subtitle, its search text and
 * the initials for titles and names. Items are built with blankItem or the `make` helper, and
 * through normalizeItem where the type is unknown. The subtitle is part of the search text, so
 * what it shows, such as a card's last four digits, can be found even though the full number
 * cannot.
 */
#include <gtest/gtest.h>

#include "items/item.hpp"
#include "items/item_text.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

Item make(const char* type, json fields, const char* notes = "") {
  Item item = blankItem(type, "a", "i", 0);
  item["fields"] = std::move(fields);
  // The assignment copies the characters into the JSON value, so a caller may pass the c_str() of
  // a temporary string, as the "ssn" row below does.
  item["notes"] = notes;
  return item;
}

TEST(ItemSubtitle, ByType) {
  struct Case {
    Item item;
    std::string subtitle;
  };
  // Most types try their fields in a fixed order and show the first one filled; others, such as
  // router and crypto, ignore their fields and show the first line of the notes. A card shows the
  // last four digits after removing everything else, so "12-3" gives 123, and "Card" stands in for
  // a missing brand. Notes are cut at 70 characters. Markup is removed only where it is complete:
  // "#hashtag" has no space after its sign, and a lone star or an unclosed link stays as typed.
  const Case cases[] = {
      {make("login", {{"username", "ann"}, {"url", "a.com"}}), "ann"},
      {make("login", {{"url", "a.com"}}), "a.com"},
      {make("login", json::object()), ""},
      {make("card", {{"brand", "Visa"}, {"number", "4111 1111 1111 1234"}}), "Visa \u2022\u2022\u2022\u2022 1234"},
      {make("card", {{"number", "12-3"}}), "Card \u2022\u2022\u2022\u2022 123"},
      {make("card", json::object()), "Card"},
      {make("identity", {{"first", "Ann"}, {"last", "Lee"}, {"email", "a@b.c"}}), "Ann Lee"},
      {make("identity", {{"last", "Lee"}}), "Lee"},
      {make("identity", {{"email", "a@b.c"}}), "a@b.c"},
      {make("wifi", {{"ssid", "Home"}, {"password", "pw"}}), "Home"},
      {make("api", {{"host", "api.x"}, {"username", "u"}}), "api.x"},
      {make("api", {{"username", "u"}}), "u"},
      {make("bank", {{"bank", "First Bank"}}), "First Bank"},
      {make("license", {{"product", "Editor"}}), "Editor"},
      {make("ssh", {{"fingerprint", "SHA256:abc"}, {"keyType", "ed25519"}}), "SHA256:abc"},
      {make("ssh", {{"keyType", "ed25519"}}), "ed25519"},
      {make("database", {{"dbType", "postgres"}, {"server", "db1"}}), "postgres \u00B7 db1"},
      {make("database", {{"server", "db1"}}), "db1"},
      {make("server", {{"url", "https://s"}, {"username", "root"}}), "https://s"},
      {make("server", {{"username", "root"}}), "root"},
      {make("email", {{"username", "me@x"}}), "me@x"},
      {make("passport", {{"fullName", "Ann Lee"}}), "Ann Lee"},
      {make("driver", {{"fullName", "Bo"}}), "Bo"},
      {make("membership", {{"memberId", "M-1"}}), "M-1"},
      {make("reward", {{"memberName", "Ann"}, {"memberId", "R-1"}}), "Ann"},
      {make("note", json::object(), "first line\nsecond"), "first line"},
      {make("router", {{"base", "b"}}, "router notes"), "router notes"},
      {make("crypto", {{"wallet", "w"}}, "line\r\nmore"), "line"},
      {make("document", json::object(), ""), ""},
      {make("ssn", json::object(), std::string(80, 'x').c_str()), std::string(70, 'x')},
      {make("medical", json::object(), "\u00E9\u00E9\u00E9"), "\u00E9\u00E9\u00E9"},
      // The notes' markup is not shown in a list.
      {make("note", json::object(), "# Router\nadmin page"), "Router"},
      {make("note", json::object(), "### Codes for **Bank**"), "Codes for Bank"},
      {make("note", json::object(), "- first `step`, *then* [the site](https://a.example)"), "first step, then the site"},
      {make("note", json::object(), "#hashtag and 2 * 3"), "#hashtag and 2 * 3"},
      {make("note", json::object(), "[unclosed link"), "[unclosed link"},
  };
  for (const auto& c : cases) EXPECT_EQ(itemSubtitle(c.item), c.subtitle) << c.item.dump();
}

// Normalisation turns the unknown type into a note, and the note rule then applies.
TEST(ItemSubtitle, UnknownTypeShowsTheFirstLineOfItsNotes) {
  const Item item = normalizeItem(json{{"type", "hovercraft"}, {"notes", "hello\nworld"}});
  EXPECT_EQ(itemSubtitle(item), "hello");
}

TEST(ItemSubtitle, CustomItemsUseTheirFirstFilledTemplateTextField) {
  // Four entries test what counts: A is empty, B is concealed, C lacks the `tpl` mark and D is
  // multiline. None of them may be shown, so the template's name is used instead.
  Item item = blankItem("custom", "a", "i", 0);
  item["template"] = {{"id", "t"}, {"name", "Gym"}, {"color", "#000000"}};
  item["custom"] = {{{"label", "A"}, {"type", "text"}, {"value", ""}, {"tpl", true}},
                    {{"label", "B"}, {"type", "concealed"}, {"value", "secret"}, {"tpl", true}},
                    {{"label", "C"}, {"type", "text"}, {"value", "mine"}},
                    {{"label", "D"}, {"type", "multiline"}, {"value", "multi"}, {"tpl", true}}};
  EXPECT_EQ(itemSubtitle(item), "Gym");  // all template text fields empty
  // Only the first line of a value is shown, so "row 3" is left out.
  item["custom"].push_back({{"label", "E"}, {"type", "text"}, {"value", "Locker 12\nrow 3"}, {"tpl", true}});
  EXPECT_EQ(itemSubtitle(item), "Locker 12");
  // Changing A shows two things: the kind url counts as well as text, and the first filled entry
  // in list order wins over E, which is still filled.
  item["custom"][0]["value"] = "https://gym.example";
  item["custom"][0]["type"] = "url";
  EXPECT_EQ(itemSubtitle(item), "https://gym.example");
  item.erase("template");
  item["custom"] = json::array();
  // With neither a template nor custom fields the subtitle is empty; the type label does not fill
  // in.
  EXPECT_EQ(itemSubtitle(item), "");
}

TEST(ItemSearchText, IncludesVisibleTextLowerCased) {
  Item item = blankItem("login", "a", "i", 0);
  item["title"] = "My BANK";
  item["fields"] = {{"username", "Ann@Example.com"}, {"url", "Bank.com"}, {"legacy", "Old Value"}};
  item["urls"] = {"m.bank.com"};
  item["custom"] = {{{"label", "Branch"}, {"type", "text"}, {"value", "Zürich"}}};
  item["tags"] = {"Money", "home"};
  item["notes"] = "Call ÅSA";
  const std::string text = itemSearchText(item);
  // The needles are lower case because the text is. "branch zürich" also shows that a custom
  // field's label stands directly before its value, "money home" that tags are joined by a space
  // in their order, and "åsa" that letters beyond ASCII are lowered too.
  for (const char* needle :
       {"my bank", "ann@example.com", "bank.com", "old value", "m.bank.com", "branch zürich", "money home", "call åsa"})
    EXPECT_NE(text.find(needle), std::string::npos) << needle << " in " << text;
}

// Secrets are kept out in two ways: by the name of a field, such as `password` or `cvv`, and by
// the kind of a custom field, concealed or otp. A new secret field or kind should get a needle
// here.
TEST(ItemSearchText, NeverContainsSecretValues) {
  Item login = blankItem("login", "a", "i", 0);
  login["fields"] = {{"password", "pw-needle"}, {"otp", "otpneedle"}};
  login["custom"] = {{{"label", "Recovery"}, {"type", "concealed"}, {"value", "concealed-needle"}},
                     {{"label", "Backup"}, {"type", "otp"}, {"value", "otp-needle"}}};
  Item card = blankItem("card", "a", "i", 0);
  // The pin and cvv must not occur in the last four digits, 4444, because the subtitle puts those
  // into the text.
  card["fields"] = {{"number", "4111222233334444"}, {"cvv", "987"}, {"pin", "5511"}};
  Item router = blankItem("router", "a", "i", 0);
  router["fields"] = {{"basePw", "base-needle"}, {"wifiPw", "wifi-needle"}};
  Item ssh = blankItem("ssh", "a", "i", 0);
  ssh["fields"] = {{"privateKey", "-----BEGIN KEY-----"}};

  // Needles have to be lower case, or they could never be found in the lowered text and the test
  // would pass for nothing; hence "begin key" for the key's upper-case header. The pairs point to
  // the items above instead of copying them.
  const std::pair<const Item*, std::vector<std::string>> cases[] = {
      {&login, {"pw-needle", "otpneedle", "concealed-needle", "otp-needle"}},
      {&card, {"4111222233334444", "987", "5511"}},
      {&router, {"base-needle", "wifi-needle"}},
      {&ssh, {"begin key"}},
  };
  for (const auto& [item, secrets] : cases) {
    const std::string text = itemSearchText(*item);
    for (const auto& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << s << " in " << text;
  }
  // A stored item of an unknown type is read as a note; the secrets it carries stay unsearchable,
  // while its other fields remain searchable.
  const Item unknown = normalizeItem(json{{"type", "passkey"},
                                          {"fields", {{"password", "pk-needle"}, {"pin", "4321"}, {"site", "Shop"}}}});
  // The item is now a note, so its type no longer tells that these fields are secret; `password`
  // and `pin` must still be left out.
  EXPECT_EQ(itemSearchText(unknown).find("pk-needle"), std::string::npos);
  EXPECT_EQ(itemSearchText(unknown).find("4321"), std::string::npos);
  EXPECT_NE(itemSearchText(unknown).find("shop"), std::string::npos);
  // The card's last four digits are part of its subtitle, which is meant to be found.
  EXPECT_NE(itemSearchText(card).find("4444"), std::string::npos);
}

TEST(Initials, TitleInitial) {
  // Leading spaces are skipped and the first character is taken whole, upper-cased if it has a
  // capital; an emoji or a digit stays as it is. A blank title gives "?".
  const std::pair<const char*, const char*> cases[] = {
      {"github", "G"}, {"  zoom ", "Z"}, {"", "?"}, {"   ", "?"}, {"\u00E9cole", "\u00C9"},
      {"\U0001F600 smile", "\U0001F600"}, {"1password", "1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(titleInitial(in), out) << in;
}

TEST(Initials, NameInitials) {
  // The first and last words count, so "marie" is passed over, and a single word gives one letter.
  // Punctuation before a letter is skipped, as is a word made only of it, like the lone dash. A
  // no-break space separates words too, and a character above U+FFFF must not be cut in half.
  const std::pair<const char*, const char*> cases[] = {
      {"  ann   marie  lee ", "AL"},
      {"(ann lee", "AL"},
      {"\u201Cann\u201D \u2014 lee", "AL"},
      {"ann", "A"},
      {"", "?"},
      {"   ", "?"},
      {"-- ..", "?"},
      {"\u00E9mile zola", "\u00C9Z"},
      {"\u0436\u0435\u043D\u044F \u043F\u0435\u0442\u0440\u043E\u0432", "\u0416\u041F"},
      {"\U00010400x y", "\U00010400Y"},
      {"anna\u00A0lee", "AL"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nameInitials(in), out) << in;
}

}  // namespace
}  // namespace zqr::items
