// zqr import, export and report, run as a user would, against the reference service.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_service_fixture.hpp"
#include "items/zip_archive.hpp"

namespace zqr::cli::testing {
namespace {

namespace fs = std::filesystem;

// Takes one account through import, export and report with real files, and compares counts,
// messages and file contents. CliTest::SetUp calls serviceArgs, which writes the breach data
// before the service starts; the fixture then signs up and keeps the vault id. importFile writes
// the given bytes into the scratch folder and imports them, while export, run from that same
// folder, leaves its file there for the test to read. Files are written in binary mode, so line
// endings and zip data stay as given.
void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// One account with its private vault, on a service that answers breach ranges from a small file.
class DataToolsCliTest : public CliTest {
 protected:
  // CliTest::SetUp calls this after creating `work` and before starting the service, so the data
  // is there when the service comes up.
  std::vector<std::string> serviceArgs() override {
    const fs::path breachDir = work / "breach";
    // Each file is named after the first five hex digits of a SHA-1 and lists the other 35 digits,
    // a colon and a count. The first line of this one belongs to another password, so a check has
    // to compare the rest of the hash and not just find the file.
    fs::create_directories(breachDir);
    // SHA-1("password") = 5BAA6 1E4C9B93F3F0682250B6CF8331B7EE68FD8
    writeFile(breachDir / "5BAA6", "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n1E4C9B93F3F0682250B6CF8331B7EE68FD8:3861493\r\n");
    return {"--breach-data", breachDir.string()};
  }
  void SetUp() override {
    CliTest::SetUp();
    // A skip in the base SetUp returns from that function alone; service would be null below.
    if (IsSkipped()) return;
    auto up = zqr("signup --email ann@example.com --name Ann --password-stdin", "pw-1\n");
    ASSERT_EQ(up.exit, 0) << up.err << up.out;
    auto vaults = zqr("vault list --json --password-stdin", "pw-1\n");
    ASSERT_EQ(vaults.exit, 0) << vaults.err;
    vaultId = json::parse(vaults.out)[0]["id"].get<std::string>();
  }

  // Runs zqr on the one device, in the scratch folder (where an export is written by default).
  Result zqr(const std::string& args, const std::string& input = "") {
    // Hides CliTest::zqr, so tests of this class name no device: the first argument is the command
    // itself.
    return shell("cd " + work.string() + " && " + base("device") + " " + args, input);
  }

  // The path is quoted because names such as "Chrome Passwords.csv" contain spaces. A file of the
  // same name is overwritten.
  Result importFile(const std::string& name, const std::string& bytes, const std::string& extra = "") {
    writeFile(work / name, bytes);
    return zqr("import '" + (work / name).string() + "' --vault " + vaultId + " --password-stdin " + extra, "pw-1\n");
  }

  // Returns the list form of the items, without their secrets; a test that needs full content
  // fetches each item by id.
  json items() {
    auto list = zqr("item list --json --password-stdin", "pw-1\n");
    EXPECT_EQ(list.exit, 0) << list.err;
    return json::parse(list.out);
  }

  std::string vaultId;
};

// Each row serves a check. Mail has the password from the breach file, Bank has a comma in its
// password and a line break in its note, and the last row has no name and a site that supports
// two-factor sign-in.
const char* kChromeCsv =
    "name,url,username,password,note\n"
    "Mail,https://mail.example,ann@example.com,password,\n"
    "Bank,https://bank.example,ann,\"Str0ng, and =long-enough pass phrase\",\"two\nlines\"\n"
    ",https://github.com,ann,Xq7#vL2!pR9@wZ4$kM8%,\n";

TEST_F(DataToolsCliTest, ImportSkipsWhatItAlreadyHasThenExportReadsBack) {
  auto first = importFile("Chrome Passwords.csv", kChromeCsv);
  ASSERT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(first.out, "Added 3 items.\n");
  EXPECT_NE(first.err.find("Delete the export file now (Chrome Passwords.csv)."), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("Importing"), std::string::npos);  // no progress when stderr is not a terminal
  EXPECT_EQ(items().size(), 3u);

  // The same bytes again: all three rows match stored items, so nothing is added and the command
  // still succeeds.
  auto again = importFile("Chrome Passwords.csv", kChromeCsv);
  ASSERT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.out, "Added 0 items; skipped 3 you already had.\n");

  auto exported = zqr("export --vault " + vaultId + " --password-stdin", "pw-1\n");
  ASSERT_EQ(exported.exit, 0) << exported.err;
  // Without -o the file name is built from the vault's name, Private, and lands in the current
  // folder.
  const fs::path file = work / "Private export.csv";
  ASSERT_TRUE(fs::exists(file)) << exported.err;
  // The file holds passwords in plain text, so its mode must be owner read and write and nothing
  // more.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string csv = slurp(file);
  EXPECT_TRUE(csv.starts_with("title,type,url,username,password,otp,notes,tags,favorite\r\n")) << csv;
  // Fields with commas or line breaks are quoted, the others are bare. The empty spot after the
  // password is otp, and the one after the note is tags.
  EXPECT_NE(csv.find("Bank,login,https://bank.example,ann,\"Str0ng, and =long-enough pass phrase\",,\"two\nlines\",,"),
            std::string::npos)
      << csv;

  // Never over an existing file unless asked.
  auto refused = zqr("export --vault " + vaultId + " --password-stdin", "pw-1\n");
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
  // With "-o -" the same bytes go to stdout. The file left by the first export does not get in the
  // way, as no file is written.
  auto toStdout = zqr("export --vault " + vaultId + " -o - --password-stdin", "pw-1\n");
  ASSERT_EQ(toStdout.exit, 0);
  EXPECT_EQ(toStdout.out, csv);

  // The export is a file the importer reads back: nothing new is added.
  auto roundTrip = importFile("Private export.csv", csv);
  ASSERT_EQ(roundTrip.exit, 0) << roundTrip.err;
  EXPECT_EQ(roundTrip.out, "Added 0 items; skipped 3 you already had.\n");
}

TEST_F(DataToolsCliTest, OnePuxWithAttachmentAndTwoVaults) {
  // The attachment is described by a section field whose value names a file and a documentId. Its
  // bytes sit in the archive as files/d1__manual.pdf, so the importer has to join id and file name
  // to find them.
  json login = {{"categoryUuid", "001"},
                {"overview", {{"title", "Router admin"}, {"url", "https://router.example"}}},
                {"details",
                 {{"loginFields", json::array({{{"designation", "password"}, {"value", "admin-pw-1"}}})},
                  {"sections", json::array({{{"title", ""},
                                             {"fields", json::array({{{"title", "manual"},
                                                                      {"value", {{"file", {{"fileName", "manual.pdf"},
                                                                                           {"documentId", "d1"}}}}}}})}}})}}}};
  json note = {{"categoryUuid", "003"}, {"overview", {{"title", "Door code"}}}, {"details", {{"notesPlain", "1234"}}}};
  // One account with two vaults of one item each. Both items are imported into the same target
  // vault, so the origin of the Family item would be lost unless it is kept as a tag.
  json data = {{"accounts", json::array({{{"attrs", {{"accountName", "Ann"}}},
                                          {"vaults", json::array({{{"attrs", {{"name", "Personal"}, {"type", "P"}}},
                                                                   {"items", json::array({login})}},
                                                                  {{"attrs", {{"name", "Family"}, {"type", "E"}}},
                                                                   {"items", json::array({note})}}})}}})}};
  const std::string archive =
      zqr::items::writeZip({{"export.data", data.dump()}, {"files/d1__manual.pdf", "%PDF manual bytes"}});
  auto result = importFile("Ann.1pux", archive);
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, "Added 2 items with 1 attachment.\n");

  const json list = items();
  ASSERT_EQ(list.size(), 2u);
  // No order is assumed: the title decides which checks apply to an entry.
  for (const auto& entry : list) {
    auto got = zqr("item get " + entry["id"].get<std::string>() + " --json --password-stdin", "pw-1\n");
    const json item = json::parse(got.out)["item"];
    if (item["title"] == "Door code") {
      EXPECT_EQ(item["tags"], json::array({"Family"}));  // from the other 1Password vault
    } else {
      // Must stop the test when it fails, because indexing an empty array below would be
      // undefined.
      ASSERT_EQ(item["files"].size(), 1u);
      EXPECT_EQ(item["files"][0]["name"], "manual.pdf");
      // "%PDF manual bytes" is 4 + 1 + 6 + 1 + 5 = 17 bytes.
      EXPECT_EQ(item["files"][0]["size"], 17);
    }
  }
}

TEST_F(DataToolsCliTest, ImportFailuresAreReported) {
  auto old = importFile("vault.1pif", "***5642bee8***");
  EXPECT_EQ(old.exit, 1);
  // The whole of stderr is compared, so any extra line, such as progress text, would fail the test
  // too.
  EXPECT_EQ(old.err,
            "That’s an old 1Password 1PIF file. In the 1Password app choose File › Export › 1PUX instead.\n");
  // A header without rows is an error with status 1, not a successful import of 0 items.
  auto empty = importFile("empty.csv", "name,password\n");
  EXPECT_EQ(empty.exit, 1);
  EXPECT_EQ(empty.err, "That CSV has no rows.\n");
  // Reuses the file without rows. Getting the vault error instead of the rows error shows that a
  // wrong vault is reported first.
  auto noVault = zqr("import " + (work / "empty.csv").string() + " --vault nope --password-stdin", "pw-1\n");
  EXPECT_EQ(noVault.exit, 1);
  EXPECT_EQ(noVault.err, "Vault not found\n");
}

TEST_F(DataToolsCliTest, ReportWithBreachCheckAgainstTheRangeRoute) {
  ASSERT_EQ(importFile("Chrome Passwords.csv", kChromeCsv).exit, 0);

  auto plain = zqr("report --password-stdin", "pw-1\n");
  ASSERT_EQ(plain.exit, 0) << plain.err;
  // Without --check-breaches the breached count is a dash: not checked is kept apart from zero
  // found.
  EXPECT_NE(plain.out.find("— breached · 1 weak · 0 reused · 3 passwords checked"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  [Two-factor available] github.com supports two-factor sign-in."), std::string::npos);

  auto checked = zqr("report --check-breaches --json --password-stdin", "pw-1\n");
  ASSERT_EQ(checked.exit, 0) << checked.err;
  const json report = json::parse(checked.out);
  // Of the three passwords, Mail's is the one whose hash is in the breach file, so the count is 1
  // although the same item is also counted as weak.
  EXPECT_EQ(report["counts"]["Breached"], 1);
  // The breach leads the list, ahead of the weak password and two-factor entries.
  EXPECT_EQ(report["issues"][0]["kind"], "Breached");
  EXPECT_EQ(report["issues"][0]["title"], "Mail");
  // The number is the count from the breach file, 3861493, printed with thousands separators.
  EXPECT_EQ(report["issues"][0]["detail"],
            "This password appears 3,861,493 times in known data breaches. Change it now.");
  // 15 (breached) + 8 (weak) + 3 (two-factor) over max(36, 40): 100 − 65 = 35
  EXPECT_EQ(report["score"], 35);
  // The points add up to 26, and 26 / 40 = 0.65 is the share taken off; the label goes with the
  // resulting 35.
  EXPECT_EQ(report["label"], "Needs work");
  // Mail's password is the word "password" itself, so as a JSON value it would end in password and
  // a quote. Including the quote keeps ordinary sentences, such as the breach message, from
  // matching.
  EXPECT_EQ(checked.out.find("password\""), std::string::npos);  // no password in the output

  // The text form of the same check now gives a number where the plain report had a dash, in the
  // singular for one password.
  auto text = zqr("report --check-breaches --password-stdin", "pw-1\n");
  EXPECT_NE(text.out.find("1 password found in known breaches"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace zqr::cli::testing
