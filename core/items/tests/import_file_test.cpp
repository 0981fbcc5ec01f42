/*
 * Follows an import from the bytes of a file to a plan of which item goes to which vault.
 * readImportFile recognises the format and fills onePux for an export with vaults or items for
 * flat files. buildImportPlan combines that result with the chosen options into entries that hold
 * an item, its target and its files. Archives are built in memory with writeZip, so a test can
 * break or leave out entries.
 */
#include <gtest/gtest.h>

#include "items/import_error.hpp"
#include "items/import_file.hpp"
#include "items/import_plan.hpp"
#include "items/zip_archive.hpp"
#include "onepux_fixture.hpp"
#include "test_support.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using testing::fixture;
using testing::kNow;

std::string onePuxArchive() {
  std::vector<std::pair<std::string, std::string>> entries = {{"export.attributes", "{\"version\":3}"},
                                                              {"export.data", testing::onePuxExportData().dump()}};
  for (auto& f : testing::onePuxFiles()) entries.push_back(f);
  return writeZip(entries);
}

std::string errorOf(const std::string& name, const std::string& bytes) {
  try {
    readImportFile(name, bytes, "acct", kNow);
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ReadImportFile, OnePuxArchive) {
  const ImportRead read = readImportFile("export.1pux", onePuxArchive(), "acct", kNow);
  ASSERT_TRUE(read.onePux.has_value());
  EXPECT_TRUE(read.items.empty());
  EXPECT_EQ(read.onePux->vaults.size(), 3u);
  const auto& login = read.onePux->vaults[0].items[0];
  ASSERT_EQ(login.attachments.size(), 1u);
  EXPECT_EQ(*login.attachments[0].bytes, "%PDF-1.4 sheet");
}

// The first CSV gives three items and the last gives one, in archive order, so index 3 is the door
// code. It has no login data and becomes a note.
TEST(ReadImportFile, ZipOfCsvFilesSkipsTheOnesThatFail) {
  const std::string zip = writeZip({{"credentials.csv", fixture("chrome.csv")},
                                    {"notes/readme.txt", "ignored"},
                                    {"ids.CSV", "title,username\nno password column,x\n"},  // fails: skipped
                                    {"securenotes.csv", "title,note\nDoor code,1234\n"}});
  const ImportRead read = readImportFile("dashlane.zip", zip, "acct", kNow);
  EXPECT_FALSE(read.onePux.has_value());
  ASSERT_EQ(read.items.size(), 4u);
  EXPECT_EQ(read.items[0]["title"], "Mail");
  EXPECT_EQ(read.items[3]["title"], "Door code");
  EXPECT_EQ(read.items[3]["type"], "note");
}

// The text goes in with its mark, which is removed before the CSV is parsed; left on, it would
// become part of the first header name.
TEST(ReadImportFile, FlatFilesDropTheByteOrderMark) {
  const ImportRead read = readImportFile("Passwords.csv", fixture("safari.csv"), "acct", kNow);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0]["title"], "GitHub");
}

TEST(ReadImportFile, Failures) {
  EXPECT_EQ(errorOf("x.zip", writeZip({{"readme.txt", "hello"}})),
            "That ZIP doesn’t have a passwords CSV or a 1Password export in it.");
  // A CSV that fails is skipped, so its own message is not passed on and the archive counts as
  // having none.
  EXPECT_EQ(errorOf("x.zip", writeZip({{"bad.csv", "title\nonly"}})),
            "That ZIP doesn’t have a passwords CSV or a 1Password export in it.");
  EXPECT_EQ(errorOf("old.1PIF", "***5642bee8-a5ff-11dc-8314-0800200c9a66***"),
            "That’s an old 1Password 1PIF file. In the 1Password app choose File › Export › 1PUX instead.");
  EXPECT_EQ(errorOf("bw.json", "{\"encrypted\":true}"),
            "That Bitwarden export is encrypted. Export it again as unencrypted JSON.");
  EXPECT_EQ(errorOf("x.1pux", writeZip({{"export.data", "{broken"}})), "That JSON file can’t be read.");
  // Begins with the signature of a ZIP entry, so it is taken for an archive and fails while being
  // read. Only the start of the message is compared, which leaves the reason in brackets open.
  const std::string damaged = "PK\x03\x04 this is not really an archive";
  EXPECT_TRUE(errorOf("x.zip", damaged).starts_with("That ZIP file can’t be read ("));
}

TEST(ReadZip, DetectsCorruptedContent) {
  std::string zip = writeZip({{"a.csv", std::string(4000, 'a') + "password\n"}});
  // Flip a byte inside the compressed data: the checksum no longer matches.
  zip[40] = static_cast<char>(zip[40] ^ 0x55);
  EXPECT_THROW(readZip(zip), ImportError);
}

// The ids differ in the matching pair, so they play no part. Titles are compared trimmed and
// without case, but username Ana is not ana, unlike in the health report's duplicate check.
TEST(IsSameItem, ComparesTypeTitleAndTheThreeLoginFields) {
  const Item a = testing::login("1", "  Mail ", "pw", "https://m.example", "ana");
  EXPECT_TRUE(isSameItem(a, testing::login("2", "mail", "pw", "https://m.example", "ana")));
  EXPECT_FALSE(isSameItem(a, testing::login("2", "mail", "pw2", "https://m.example", "ana")));
  EXPECT_FALSE(isSameItem(a, testing::login("2", "mail", "pw", "https://m.example", "Ana")));
  Item note = a;
  note["type"] = "note";
  EXPECT_FALSE(isSameItem(a, note));
}

class OnePuxPlanTest : public ::testing::Test {
 protected:
  // Builds and reads the archive afresh on each call, so a test can make two plans with different
  // options from unchanged data.
  ImportRead read() { return readImportFile("export.1pux", onePuxArchive(), "acct", kNow); }
  static std::vector<std::string> targets(const std::vector<ImportPlanEntry>& plan) {
    std::vector<std::string> out;
    for (const auto& e : plan) out.push_back(e.target);
    return out;
  }
};

TEST_F(OnePuxPlanTest, OrganiserMatchesVaultsWithoutTags) {
  // The first three items go to primaryVault, not to the selected vault, and the name Family finds
  // the shared vault FAMILY without regard to case.
  ImportPlanOptions o{.selectedVault = "sel", .primaryVault = "primary", .choice = OnePuxChoice::match,
                      .organiser = true, .sharedVaults = {{"v-fam", "FAMILY"}}};
  auto plan = buildImportPlan(read(), o);
  ASSERT_EQ(plan.size(), 8u);
  EXPECT_EQ(targets(plan), (std::vector<std::string>{"primary", "primary", "primary", "v-fam", "v-fam", "v-fam",
                                                     "v-fam", "v-fam"}));
  EXPECT_EQ(plan[3].item["tags"], json::array());
  o.sharedVaults.clear();
  // With no shared vault of that name, the target is new: followed by the name from the export.
  EXPECT_EQ(buildImportPlan(read(), o)[3].target, "new:Family");
}

// With everything in one vault the name of a shared vault would be lost, so it is kept as a tag.
// Under match the same item has no tags.
TEST_F(OnePuxPlanTest, OneVaultTagsItemsOfSharedVaults) {
  auto plan = buildImportPlan(read(), {.selectedVault = "sel", .choice = OnePuxChoice::one});
  for (const auto& e : plan) EXPECT_EQ(e.target, "sel");
  EXPECT_EQ(plan[0].item["tags"], (json{"work", "5"}));   // personal: untagged
  EXPECT_EQ(plan[3].item["tags"], (json{"Family"}));
  EXPECT_EQ(plan[0].files.size(), 1u);
}

TEST(ImportPlan, LargeAttachmentsAreLeftOutAndWarnedAbout) {
  auto data = testing::onePuxExportData();
  // One file of 16 MiB, above the 15 MB limit, and one small file. gone.txt is not among them,
  // which gives the first warning.
  std::vector<ArchiveFile> files = {
      {"files/doc1__sheet.pdf", std::make_shared<const std::string>(16 * 1024 * 1024, 'x')},
      {"files/doc2__scan.png", std::make_shared<const std::string>("ok")}};
  ImportRead read;
  read.onePux = importOnePux(data, files, "acct", kNow);
  // Collected before the plan is built, because read is moved into it below.
  const auto warnings = onePuxWarnings(*read.onePux);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], "1 attachment weren’t in the export file (gone.txt).");
  EXPECT_EQ(warnings[1], "1 attachment is over 15 MB and will be skipped (sheet.pdf).");
  EXPECT_EQ(warnings[2], "“Mystery”: unknown 1Password category 999, imported as a secure note");
  auto plan = buildImportPlan(std::move(read), {.selectedVault = "sel"});
  EXPECT_TRUE(plan[0].files.empty());   // still imported, without the large file
  EXPECT_EQ(plan[3].files.size(), 1u);
}

TEST(ImportPlan, FlatItemsAllGoToTheSelectedVault) {
  ImportRead read;
  read.items = {testing::login("1", "a", "p"), testing::login("2", "b", "q")};
  auto plan = buildImportPlan(std::move(read), {.selectedVault = "v1"});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[1].target, "v1");
}

}  // namespace
}  // namespace zqr::items
