/*
 * Feeds CSV and JSON text to importFlatFile and checks the items it returns or the message of the
 * ImportError it throws. Fixture files supply whole exports, and inline strings supply single
 * headers, rows or fields. Account and time are passed in, so stamps can be compared exactly,
 * while generated ids are checked only for length and difference. The CSV tests deal with column
 * matching, titles and item types, the JSON tests with field mapping and format detection.
 */
#include <gtest/gtest.h>

#include "items/flat_import.hpp"
#include "items/import_error.hpp"
#include "test_support.hpp"

namespace zqr::items {
namespace {

using testing::fixture;
using testing::kNow;

std::vector<Item> csv(const std::string& text) { return importFlatFile("export.csv", text, "acct", kNow); }

// Only ImportError is turned into text. Another kind of exception escapes and fails the test, and
// a successful import returns a marker that equals none of the expected messages.
std::string errorOf(const std::string& name, const std::string& text) {
  try {
    importFlatFile(name, text, "acct", kNow);
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CsvImport, ChromeExport) {
  auto items = importFlatFile("Chrome Passwords.csv", fixture("chrome.csv"), "acct", kNow);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["type"], "login");
  EXPECT_EQ(items[0]["title"], "Mail");
  EXPECT_EQ(items[0]["fields"], (nlohmann::json{{"username", "ana@example.com"},
                                                {"password", "Pa55-word!"},
                                                {"url", "https://accounts.example.com/signin"}}));
  EXPECT_EQ(items[1]["fields"]["password"], "s3cr,et");
  // A line break inside a quoted value is data: the CRLF has to survive and must not start a new
  // row.
  EXPECT_EQ(items[1]["notes"], "Card PIN is elsewhere\r\nsecond line");
  EXPECT_EQ(items[2]["title"], "news.example.org");  // no name: the website's host
  for (const auto& item : items) {
    EXPECT_EQ(item["editedBy"], "acct");
    EXPECT_EQ(item["created"], kNow);
    EXPECT_EQ(item["pwChanged"], kNow);
    EXPECT_EQ(item["id"].get<std::string>().size(), 36u);
  }
  EXPECT_NE(items[0]["id"], items[1]["id"]);
}

TEST(CsvImport, FirefoxExportHasNoTitleColumn) {
  auto items = importFlatFile("logins.csv", fixture("firefox.csv"), "acct", kNow);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["title"], "shop.example");  // leading www. removed
  EXPECT_EQ(items[0]["fields"]["username"], "buyer");
  EXPECT_EQ(items[1]["title"], "forum.example.net");
  EXPECT_EQ(items[1]["fields"]["password"], "p@ss \"quoted\"");
}

TEST(CsvImport, SafariExportWithByteOrderMarkAndOneTimeCodes) {
  // The file reader drops the byte-order mark; importFlatFile is handed text.
  std::string text = fixture("safari.csv");
  // An assertion, because erasing three characters from text without the mark would eat into the
  // first header name.
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  text.erase(0, 3);
  auto items = importFlatFile("Passwords.csv", text, "acct", kNow);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["fields"]["otp"], "otpauth://totp/GitHub:octo?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
  EXPECT_FALSE(items[1]["fields"].contains("otp"));  // not a usable secret: dropped, rest kept
  EXPECT_EQ(items[1]["fields"]["password"], "router-pw");
  EXPECT_EQ(items[1]["notes"], "Closet shelf");
}

// Headers match after trimming and without regard to case, so " Title " and PASSWORD are found.
// Accepted names are ranked: in the last case username beats email and password beats pass, which
// gives real and right. That header has no website column, so the expected url is empty.
TEST(CsvImport, HeaderCandidates) {
  struct Case {
    const char* header;
    const char* row;
    const char* title;
    const char* url;
    const char* username;
    const char* password;
  };
  const Case cases[] = {
      {"name,url,username,password,note", "N,https://a.example,u,p,n", "N", "https://a.example", "u", "p"},
      {" Title ,Login URI,Login Name,PASSWORD", "T,https://b.example,user,pw", "T", "https://b.example", "user", "pw"},
      {"account,login_uri,login_username,login_password", "A,b.example,lu,lp", "A", "b.example", "lu", "lp"},
      {"item name,web site,email,pwd", "I,w.example,e@x,pd", "I", "w.example", "e@x", "pd"},
      // The earlier candidate wins even when it is further right.
      {"name,email,username,pass,password", "N,e@x,real,wrong,right", "N", "", "real", "right"},
  };
  for (const auto& c : cases) {
    auto items = csv(std::string(c.header) + "\n" + c.row);
    ASSERT_EQ(items.size(), 1u) << c.header;
    const auto& item = items[0];
    EXPECT_EQ(item["title"], c.title) << c.header;
    EXPECT_EQ(fieldValue(item, "url"), c.url) << c.header;
    EXPECT_EQ(fieldValue(item, "username"), c.username) << c.header;
    EXPECT_EQ(fieldValue(item, "password"), c.password) << c.header;
  }
}

// A row without username and password becomes a note if it has a title or notes. A website by
// itself is not enough, so only the first and last of the four rows are kept.
TEST(CsvImport, RowsThatBecomeNotesOrAreDropped) {
  auto items = csv(
      "title,url,username,password,notes\n"
      ",https://www.Docs.Example/x,,,remember this\n"   // website and notes only: a note titled by host
      ",https://only-a-site.example,,,\n"              // nothing worth keeping
      " , ,  ,  ,  \n"                                 // blank after trimming
      "Solo title,,,,\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["type"], "note");
  EXPECT_EQ(items[0]["title"], "docs.example");
  EXPECT_EQ(items[0]["fields"]["url"], "https://www.Docs.Example/x");
  EXPECT_EQ(items[0]["notes"], "remember this");
  EXPECT_EQ(items[1]["type"], "note");
  EXPECT_EQ(items[1]["title"], "Solo title");
  EXPECT_EQ(items[1]["fields"], nlohmann::json::object());
}

// The port and path are cut off, the scheme may be other than http, and the part before @ does not
// belong to the host. Text that is no address comes back unchanged.
TEST(CsvImport, WebsiteTitles) {
  EXPECT_EQ(websiteTitle("example.com:8443/path"), "example.com");
  EXPECT_EQ(websiteTitle("HTTP://WWW.Example.COM"), "example.com");
  EXPECT_EQ(websiteTitle("android://hash@com.example.app/"), "com.example.app");
  EXPECT_EQ(websiteTitle("not a url"), "not a url");
}

// The tag text "Work / Finance;root" is split at the slash and the semicolon, and root is left
// out. YES and 1 set the favourite flag, no leaves it off, and the title of 250 characters is cut
// to 200.
TEST(CsvImport, TypeTagsFavouriteAndTitleLength) {
  auto items = csv(
      "title,type,url,username,password,otp,notes,tags,favorite\n"
      "Home wifi,wifi,https://x.example,user,wifi-pw,JBFHX9CSUMMI2IFV,n,Work / Finance;root,YES\n"
      "Card,card,https://c.example,holder,1234,,,,\n"
      "Odd type,spaceship,,u,p,,,,no\n"
      + std::string(250, 'T') + ",,,,pw,,,,1\n");
  ASSERT_EQ(items.size(), 4u);
  // Other types keep only their generated field, username and website where they have them.
  EXPECT_EQ(items[0]["type"], "wifi");
  EXPECT_EQ(items[0]["fields"], (nlohmann::json{{"password", "wifi-pw"}}));
  EXPECT_EQ(items[0]["tags"], (nlohmann::json{"Work", "Finance"}));
  EXPECT_EQ(items[0]["fav"], true);
  EXPECT_EQ(items[1]["type"], "card");
  // The username holder and the 1234 from the password column are not turned into card fields, so
  // fields stays an empty object.
  EXPECT_EQ(items[1]["fields"], nlohmann::json::object());
  EXPECT_EQ(items[2]["type"], "login");  // unknown type key
  EXPECT_EQ(items[2]["fav"], false);
  EXPECT_EQ(items[3]["title"].get<std::string>().size(), 200u);
  EXPECT_EQ(items[3]["fav"], true);
}

// Rows of nothing but spaces and commas don't count, and empty text gives the same message as a
// lone header. Once a real row is present the columns matter: without a password or notes column
// the import is refused.
TEST(CsvImport, Errors) {
  EXPECT_EQ(errorOf("a.csv", "title,password\n"), "That CSV has no rows.");
  EXPECT_EQ(errorOf("a.csv", "title,password\n , \n\n"), "That CSV has no rows.");
  EXPECT_EQ(errorOf("a.csv", ""), "That CSV has no rows.");
  EXPECT_EQ(errorOf("a.csv", "title,username\nx,y\n"), "Couldn’t find a password or notes column.");
}

TEST(BitwardenImport, MapsLoginsCardsIdentitiesAndNotes) {
  auto items = importFlatFile("bitwarden_export.JSON", fixture("bitwarden.json"), "acct", kNow);
  ASSERT_EQ(items.size(), 7u);

  const auto& login = items[0];
  EXPECT_EQ(login["type"], "login");
  EXPECT_EQ(login["title"], "Example login");
  EXPECT_EQ(login["fav"], true);
  EXPECT_EQ(login["notes"], "login notes");
  EXPECT_EQ(login["fields"], (nlohmann::json{{"username", "ana"},
                                             {"password", "pw-1"},
                                             {"url", "https://one.example"},
                                             {"otp", "JBFHX9CSUMMI2IFV"}}));
  // The first address is stored in fields as url, and the further ones go to urls in order.
  EXPECT_EQ(login["urls"], (nlohmann::json{"https://two.example", "https://three.example"}));
  EXPECT_EQ(login["custom"], (nlohmann::json{{{"label", "PIN"}, {"type", "concealed"}, {"value", "1234"}},
                                             {{"label", "Hint"}, {"type", "text"}, {"value", "blue"}},
                                             {{"label", "Count"}, {"type", "text"}, {"value", "7"}}}));

  EXPECT_EQ(items[1]["title"], "Imported login");
  EXPECT_FALSE(items[1]["fields"].contains("otp"));
  EXPECT_EQ(items[1]["fields"]["password"], "p");

  EXPECT_EQ(items[2]["type"], "card");
  EXPECT_EQ(items[2]["fields"], (nlohmann::json{{"cardholder", "Ana Li"},
                                                {"brand", "Visa"},
                                                {"number", "4111 1111 1111 1234"},
                                                {"expiry", "03/2027"},
                                                {"cvv", "123"}}));
  EXPECT_EQ(items[2]["notes"], "");
  EXPECT_FALSE(items[3]["fields"].contains("expiry"));  // no year

  EXPECT_EQ(items[4]["type"], "identity");
  EXPECT_EQ(items[4]["title"], "Imported identity");
  EXPECT_EQ(items[4]["fields"]["address"], "1 Main St\nSpringfield\nIL\n62701\nUS");
  EXPECT_EQ(items[4]["fields"]["company"], "ACME");

  EXPECT_EQ(items[5]["type"], "note");
  EXPECT_EQ(items[5]["notes"], "guest: welcome");
  EXPECT_EQ(items[6]["type"], "note");  // a login without its login member
  EXPECT_EQ(items[6]["title"], "Login without its member");
}

// The name ends in .txt, so the brace after the leading blanks is what selects the JSON reader. An
// empty items list is a valid export of zero items, unlike a CSV without rows, which is an error.
TEST(BitwardenImport, DetectedByLeadingBraceAndErrors) {
  EXPECT_EQ(importFlatFile("data.txt", "  \n{\"items\": []}", "acct", kNow).size(), 0u);
  EXPECT_EQ(errorOf("x.json", "{not json"), "That JSON file can’t be read.");
  EXPECT_EQ(errorOf("x.json", "{\"encrypted\": true, \"items\": []}"),
            "That Bitwarden export is encrypted. Export it again as unencrypted JSON.");
  EXPECT_EQ(errorOf("x.json", "{\"folders\": []}"), "That isn’t a Bitwarden JSON export.");
  // items has to be an array: an object is refused with the same message as a missing member.
  EXPECT_EQ(errorOf("x.json", "{\"items\": {}}"), "That isn’t a Bitwarden JSON export.");
}

}  // namespace
}  // namespace zqr::items
