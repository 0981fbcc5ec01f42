/*
 * Checks the 1PUX import from the parsed JSON to the finished items, attachments and messages.
 * Most tests share a fixture that imports the sample export afresh for each test and then look at
 * one item or one kind of data. The last two tests feed small hand-made exports instead, for the
 * error texts and for members of the wrong shape. Expected values are compared whole, so an extra
 * field, a missing one or a different order of custom fields makes a test fail.
 */
#include <gtest/gtest.h>

#include "items/expiry.hpp"
#include "items/import_error.hpp"
#include "items/onepux_import.hpp"
#include "onepux_fixture.hpp"
#include "test_support.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using testing::kNow;

// Puts the bytes of each entry behind a shared pointer, the form in which ArchiveFile holds them
// and attachments are read back.
std::vector<ArchiveFile> archiveFiles() {
  std::vector<ArchiveFile> files;
  for (auto& [name, bytes] : testing::onePuxFiles())
    files.push_back({name, std::make_shared<const std::string>(bytes)});
  return files;
}

// The import runs in a member initializer, before the body of each test, so an exception from it
// fails the test without reaching any expectation.
class OnePuxImportTest : public ::testing::Test {
 protected:
  OnePuxImport result = importOnePux(testing::onePuxExportData(), archiveFiles(), "acct", kNow);
  // Positions count imported items, not those in the export. at() throws on a bad position, which
  // gives a failed test instead of undefined behaviour.
  const OnePuxItem& personal(size_t i) { return result.vaults.at(0).items.at(i); }
  const OnePuxItem& family(size_t i) { return result.vaults.at(1).items.at(i); }
};

TEST_F(OnePuxImportTest, AccountAndVaults) {
  EXPECT_EQ(result.account, "Ana's family");
  // ASSERT ends the test here when the count is off, because the lines below index the vaults
  // without a check.
  ASSERT_EQ(result.vaults.size(), 3u);
  EXPECT_EQ(result.vaults[0].name, "Personal");
  EXPECT_TRUE(result.vaults[0].personal);
  EXPECT_EQ(result.vaults[0].items.size(), 3u);  // the deleted and the trashed item are skipped
  EXPECT_EQ(result.vaults[1].name, "Family");
  EXPECT_FALSE(result.vaults[1].personal);
  EXPECT_EQ(result.vaults[1].items.size(), 5u);
  EXPECT_EQ(result.vaults[2].name, "Imported");
  EXPECT_TRUE(result.vaults[2].items.empty());
}

// Follows one login through its sources: loginFields fill the username and password, the overview
// gives the website, and the first section supplies the one-time password.
TEST_F(OnePuxImportTest, LoginFieldsSectionsAndWebsites) {
  const Item& item = personal(0).item;
  EXPECT_EQ(item["type"], "login");
  EXPECT_EQ(item["title"], "Example");
  EXPECT_EQ(item["fields"], (json{{"username", "ana"},
                                  {"password", "Secr3t!pw"},
                                  {"url", "https://example.com"},
                                  {"otp", "JBSWY3DPEHPK3PXP"}}));
  // Holds only the further addresses: the main url is not repeated and the blank entry is gone.
  // Braces around a lone string make a one-element array in nlohmann.
  EXPECT_EQ(item["urls"], (json{"https://alt.example.com"}));
  // Order is part of the check: leftovers from loginFields come first, then the sections in export
  // order. A titled section prefixes its labels, as in "Security questions: first pet", and an
  // untitled one adds nothing. The field with an empty value and the two file fields do not
  // appear.
  EXPECT_EQ(item["custom"],
            (json{{{"label", "pin"}, {"type", "concealed"}, {"value", "42"}},
                  // a second username cannot take the filled field
                  {{"label", "username"}, {"type", "text"}, {"value", "second-user"}},
                  // not a usable secret: kept, but as a concealed field
                  {{"label", "backup code"}, {"type", "concealed"}, {"value", "xyz"}},
                  {{"label", "Security questions: first pet"}, {"type", "concealed"}, {"value", "Rex"}},
                  {{"label", "Security questions: memo"}, {"type", "multiline"}, {"value", "a\nb"}}}));
  EXPECT_EQ(item["notes"], "login notes");
  EXPECT_EQ(item["tags"], (json{"work", "5"}));
  EXPECT_EQ(item["fav"], true);
  EXPECT_EQ(item["archived"], false);
  // The export counts seconds and items count milliseconds, so 1600000000 becomes 1600000000000.
  EXPECT_EQ(item["created"], int64_t{1600000000000});
  EXPECT_EQ(item["updated"], int64_t{1700000000000});
  EXPECT_EQ(item["editedBy"], "acct");
}

// The limit keeps the head of the list as exported: of old-0 to old-24 the entries up to old-19
// remain.
TEST_F(OnePuxImportTest, PasswordHistoryKeepsTheFirstTwenty) {
  const json& history = personal(0).item["pwHistory"];
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history[0], (json{{"v", "old-0"}, {"t", int64_t{1600000000000}}}));
  EXPECT_EQ(history[19]["v"], "old-19");
  // Types without a generated field keep no history.
  EXPECT_EQ(personal(1).item["pwHistory"], json::array());
}

// sheet.pdf is found through doc1, although another archive entry bears the plain name and
// different bytes. For nodoc there is no entry, so the import carries on and reports the file name
// in missingFiles.
TEST_F(OnePuxImportTest, AttachmentsFoundByDocumentIdOrMissing) {
  const OnePuxItem& login = personal(0);
  ASSERT_EQ(login.attachments.size(), 1u);
  EXPECT_EQ(login.attachments[0].name, "sheet.pdf");
  EXPECT_EQ(*login.attachments[0].bytes, "%PDF-1.4 sheet");
  EXPECT_EQ(login.missingFiles, (std::vector<std::string>{"gone.txt"}));

  const OnePuxItem& document = family(0);
  EXPECT_EQ(document.item["type"], "document");
  ASSERT_EQ(document.attachments.size(), 1u);
  EXPECT_EQ(document.attachments[0].name, "scan.png");
  EXPECT_EQ(*document.attachments[0].bytes, "\x89PNG scan");
}

TEST_F(OnePuxImportTest, PassportValueKindsAndFieldMap) {
  const Item& item = personal(1).item;
  EXPECT_EQ(item["type"], "passport");
  EXPECT_EQ(item["archived"], true);
  EXPECT_EQ(item["created"], kNow);  // createdAt 0: the import time
  // The date in seconds becomes an ISO day. The issue date of 0 appears neither here nor among the
  // custom fields.
  EXPECT_EQ(item["fields"], (json{{"fullName", "Ana Li"}, {"expiry", "2027-04-01"}}));
  // The date form reads as its month for expiry badges and the report.
  EXPECT_EQ(parseExpiry("2027-04-01")->month, 4);
  // A passport has no website field, so the address becomes a custom field ahead of those from the
  // section. 202703 is split into year 2027 and month 03, and the address parts are joined by line
  // breaks without the blank zip.
  EXPECT_EQ(item["custom"], (json{{{"label", "Website"}, {"type", "url"}, {"value", "https://gov.example"}},
                                  {{"label", "valid"}, {"type", "text"}, {"value", "03/2027"}},
                                  {{"label", "home"}, {"type", "multiline"}, {"value", "1 Main\nTown\nUS"}},
                                  {{"label", "contact"}, {"type", "text"}, {"value", "a@x.example"}}}));
}

TEST_F(OnePuxImportTest, SshKeyFillsItsFields) {
  const Item& item = personal(2).item;
  EXPECT_EQ(item["type"], "ssh");
  EXPECT_EQ(item["fields"], (json{{"privateKey", "-----BEGIN KEY-----"},
                                  {"publicKey", "ssh-ed25519 AAA"},
                                  {"fingerprint", "SHA256:abc"},
                                  {"keyType", "ed25519"}}));
  // Once the four parts have their own fields, nothing of the key may be left over as a custom
  // field.
  EXPECT_EQ(item["custom"], json::array());
}

// The items are not lost: both are imported as notes, and the skipped list just tells the user
// about them. The message uses the final title, so the untitled item appears there as "Imported
// item".
TEST_F(OnePuxImportTest, UnknownCategoriesBecomeNotesAndAreReported) {
  EXPECT_EQ(family(1).item["type"], "note");
  EXPECT_EQ(family(1).item["notes"], "?");
  EXPECT_EQ(family(2).item["title"], "Imported item");
  EXPECT_EQ(result.skipped,
            (std::vector<std::string>{"“Mystery”: unknown 1Password category 999, imported as a secure note",
                                      "“Imported item”: unknown 1Password category (none), imported as a secure note"}));
}

TEST_F(OnePuxImportTest, PasswordCategoryAndTypesWithoutWebsiteField) {
  EXPECT_EQ(family(3).item["type"], "login");
  EXPECT_EQ(family(3).item["fields"]["password"], "standalone-pw");

  const Item& bank = family(4).item;
  EXPECT_EQ(bank["type"], "bank");
  EXPECT_EQ(bank["fields"], (json{{"bank", "First Bank"}}));  // found by its reduced label
  // Addresses from the overview come first and are numbered from the second on; the section's own
  // Website field follows and is told apart by its section prefix.
  EXPECT_EQ(bank["custom"], (json{{{"label", "Website"}, {"type", "url"}, {"value", "https://bank.example/login"}},
                                  {{"label", "Website 2"}, {"type", "url"}, {"value", "https://second.example"}},
                                  {{"label", "Account: Website"}, {"type", "url"}, {"value", "https://bank.example"}}}));
}

TEST(OnePuxImport, Errors) {
  // Returns the message of an ImportError, or a marker text when nothing is thrown. Any other
  // exception type passes through and fails the test.
  auto errorOf = [](const json& data) -> std::string {
    try {
      importOnePux(data, {}, "acct", kNow);
    } catch (const ImportError& e) {
      return e.what();
    }
    return "(no error)";
  };
  const std::string notOnePux =
      "That doesn’t look like a 1Password export (.1pux). In 1Password, choose File › Export and pick the 1PUX format.";
  EXPECT_EQ(errorOf(json::object()), notOnePux);
  EXPECT_EQ(errorOf(json{{"accounts", json::array()}}), notOnePux);
  EXPECT_EQ(errorOf(json{{"accounts", "nope"}}), notOnePux);
  // With a vault present the shape is accepted, so the complaint changes from a wrong format to an
  // empty export.
  EXPECT_EQ(errorOf(json{{"accounts", json::array({{{"vaults", json::array({{{"items", json::array()}}})}}})}}),
            "That 1Password export has no items in it.");
  // An export whose only item is skipped counts as empty, so the check must look at what is left
  // after skipping.
  const json onlyDeleted = {
      {"accounts", json::array({{{"vaults", json::array({{{"items", json::array({{{"state", "deleted"}}})}}})}}})}};
  EXPECT_EQ(errorOf(onlyDeleted), "That 1Password export has no items in it.");
}

// Each wrong shape stands where an object, array or text is expected. The vault name 12 reads as
// "12", and the numeric category 1 does not pass for "001", so the item becomes a note.
TEST(OnePuxImport, LenientValuesNeverThrow) {
  // Members of the wrong shape read as empty; a number stands in for text.
  const json data = {{"accounts", json::array({{{"attrs", 7},
                                                {"vaults", json::array({{{"attrs", {{"name", 12}}},
                                                                         {"items", json::array({{{"overview", "x"},
                                                                                                 {"details", {{"sections", 3}, {"loginFields", json::array({1, "a"})}}},
                                                                                                 {"categoryUuid", 1}}})}}})}}})}};
  const OnePuxImport r = importOnePux(data, {}, "acct", kNow);
  ASSERT_EQ(r.vaults.size(), 1u);
  EXPECT_EQ(r.vaults[0].name, "12");
  EXPECT_EQ(r.vaults[0].items[0].item["title"], "Imported item");
  EXPECT_EQ(r.vaults[0].items[0].item["type"], "note");
}

}  // namespace
}  // namespace zqr::items
