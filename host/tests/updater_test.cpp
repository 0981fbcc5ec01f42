// The self-updater end to end against a loopback server: signatures made by the real minisign,
// real archives, a real installation folder; and the pieces it rests on (semantic versions,
// signature parsing, release statements, allowed addresses).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/update_commands.hpp"
#include "runtime/tests/build_paths.hpp"
#include "update_fixture.hpp"
#include "updater/install_root.hpp"
#include "updater/minisign.hpp"
#include "updater/release_statement.hpp"
#include "updater/semver.hpp"
#include "updater/update_fetch.hpp"

using namespace zqr::host;
using namespace update_fixture;
using nlohmann::ordered_json;

namespace {

// Records the events a check emits, in order, so a test can count and read them. The callback from
// fn() holds a pointer to this object, so the object must stay in place and outlive each
// UpdateCommands call that uses the callback.
struct Emitted {
  std::vector<std::pair<std::string, ordered_json>> events;
  EmitEvent fn() {
    return [this](const std::string& e, const ordered_json& p) { events.emplace_back(e, p); };
  }
};

// Each test gets its own temporary folder, loopback server and installation of 0.1.0, with a
// signed 0.2.0 already published. Only the two key pairs are shared by the whole suite. Tests
// change the archive, the manifest or a copy of the settings, then build a fresh UpdateCommands
// and look at the emitted events, the recorded relaunches and the installation folder.
class UpdaterTest : public ::testing::Test {
  // Public: the refusal table's cases arrange the fixture through a reference to it.
 public:
  // The shared folder comes first because both key pairs are written beneath it. ours_ is the key
  // the updater is configured with; theirs_ is an equally genuine pair that it must not accept.
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    ours_ = new MinisignKey(keys_->path() / "ours");
    theirs_ = new MinisignKey(keys_->path() / "theirs");
  }
  static void TearDownTestSuite() {
    delete ours_;
    delete theirs_;
    delete keys_;
  }

  void SetUp() override {
    root = tmp.path() / "app";
    installVersion(root, "0.1.0");
    publishRelease("0.2.0", releaseEntries("0.2.0"));
  }

  // Writes the archive of `version`, signs it with its release statement and publishes it with a
  // manifest naming it.
  void publishRelease(const std::string& version, const std::vector<Entry>& entries, bool legacy = false) {
    // The local file name carries the version while the published address does not, so publishing
    // 0.3.0 after 0.2.0 replaces the download but leaves both archives on disk.
    archive = tmp.path() / ("zentrovale-vault-" + version + "-linux-x86_64.tar.gz");
    writeTarGz(archive, entries);
    // The archive must be complete by now: the release statement hashes the file, and minisign
    // signs that same file.
    signature = ours_->sign(archive, releaseStatement(version, archive), legacy);
    // Giving only the body leaves the other File fields at their defaults, so this also clears an
    // earlier 404, redirect or stall at the address.
    server.put("/download/zentrovale-vault.tar.gz", {readFile(archive)});
    // The manifest is rebuilt from nothing, which drops every edit an earlier step made to it.
    manifest = {{"version", version},
                {"notes", "Faster sync."},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", server.url("/download/zentrovale-vault.tar.gz")}, {"signature", signature}}}}}};
    publishManifest();
  }
  // The server keeps a dumped copy, so an edit to `manifest` reaches the updater only after this
  // call.
  void publishManifest() { server.put("/download/latest.json", {manifest.dump()}); }
  // The published archive signed again with another trusted comment.
  void resign(const std::string& trustedComment) {
    // Only the manifest receives the new signature; the `signature` member still holds the one
    // made by publishRelease.
    manifest["platforms"]["linux-x86_64"]["signature"] = ours_->sign(archive, trustedComment);
    publishManifest();
  }

  // The current version matches what SetUp installed. Tests that need another version, key or
  // address change the returned copy.
  UpdaterSettings settings() const {
    return {.manifestUrl = server.url("/download/latest.json"), .publicKey = ours_->buildSetting(),
            .currentVersion = "0.1.0", .installRoot = root};
  }
  // The relaunch callback only records the path and returns, so install_update comes back to the
  // test instead of the process turning into the new program.
  UpdateCommands commands(UpdaterSettings s) {
    return UpdateCommands(std::move(s), [this](const std::filesystem::path& p) { relaunched.push_back(p); });
  }
  UpdateCommands commands() { return commands(settings()); }

  // Runs a check as the menu does and reduces its outcome to one string: "update " plus the JSON
  // payload for an offer, or the bare message otherwise. A menu check must answer with exactly one
  // event whatever happens, unlike a background check, which may stay silent.
  std::string menuCheck(UpdateCommands c) {
    Emitted emitted;
    c.check_for_updates(true, emitted.fn());
    EXPECT_EQ(emitted.events.size(), 1u);
    if (emitted.events.empty()) return "";
    return emitted.events[0].first == "zqr-update" ? "update " + emitted.events[0].second.dump()
                                                    : emitted.events[0].second.get<std::string>();
  }

  static TempDir* keys_;
  static MinisignKey* ours_;
  static MinisignKey* theirs_;
  TempDir tmp;
  std::filesystem::path root;
  UpdateServer server;
  std::filesystem::path archive;
  std::string manifestUrl;  // when set, the address the updater reads instead of the server's
  std::string signature;
  nlohmann::json manifest;
  // The programs install_update asked to start. Empty after an install means that it was refused
  // before the relaunch.
  std::vector<std::filesystem::path> relaunched;
};
TempDir* UpdaterTest::keys_ = nullptr;
MinisignKey* UpdaterTest::ours_ = nullptr;
MinisignKey* UpdaterTest::theirs_ = nullptr;

TEST_F(UpdaterTest, AnnouncesASignedUpdateThenInstallsItBesideTheRunningVersionAndRelaunches) {
  // The payload is an ordered_json, so its keys keep their insertion order and the whole text can
  // be compared. It carries the notes but not the manifest's pub_date.
  EXPECT_EQ(menuCheck(commands()), R"(update {"version":"0.2.0","current":"0.1.0","notes":"Faster sync."})");
  Emitted quiet;
  commands().check_for_updates(false, quiet.fn());  // the background check announces it too
  ASSERT_EQ(quiet.events.size(), 1u);
  EXPECT_EQ(quiet.events[0].first, "zqr-update");

  auto c = commands();
  // This message is the normal result here: the recording callback returns, which install_update
  // takes as a failed start. The installation itself is complete by then.
  EXPECT_EQ(c.install_update(), "The new version was installed but could not be started. Start Zentrovale Vault again to use it.");
  ASSERT_EQ(relaunched.size(), 1u);
  // The program is started through the `current` link and not through the 0.2.0 folder, so the
  // link must already point to the new version at the relaunch.
  EXPECT_EQ(relaunched[0], root / "current" / "bin" / "zentrovale-vault");
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.2.0");
  // The script echoes its version, a space and its arguments; with no arguments the space stays,
  // hence the blank before the line break.
  EXPECT_EQ(run(quote(relaunched[0])), "running 0.2.0 \n");
  // The archive holds this file under zentrovale-vault-0.2.0-linux-x86_64/share/, so finding it in
  // 0.2.0/share/ shows that the top folder was replaced by the version folder.
  EXPECT_EQ(readFile(root / "0.2.0" / "share" / "padding.bin").size(), 256u * 1024);
  // The running version stays until the next start; no staging folder is left.
  EXPECT_EQ(snapshot(root), (std::vector<std::string>{"0.1.0", "0.1.0/bin", "0.1.0/bin/zentrovale-vault", "0.2.0",
                                                      "0.2.0/bin", "0.2.0/bin/zentrovale-vault", "0.2.0/share",
                                                      "0.2.0/share/padding.bin", "current -> 0.2.0"}));
}

TEST_F(UpdaterTest, TheNextUpdateRemovesVersionsNoLongerRunning) {
  // This first install leaves 0.1.0 in place, since it counts as the running version. It is the
  // leftover the second install has to remove.
  commands().install_update();
  publishRelease("0.3.0", releaseEntries("0.3.0"));
  auto s = settings();
  // Stands for the restart into 0.2.0. The second install then keeps 0.2.0 as the running version,
  // adds 0.3.0 and drops 0.1.0.
  s.currentVersion = "0.2.0";
  commands(s).install_update();
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.3.0");
  EXPECT_FALSE(std::filesystem::exists(root / "0.1.0"));
  EXPECT_TRUE(std::filesystem::exists(root / "0.2.0"));
}

TEST_F(UpdaterTest, AcceptsLegacySignaturesAndArchivesBehindALoopbackRedirect) {
  publishRelease("0.2.0", releaseEntries("0.2.0"), /*legacy=*/true);
  // Confirms that the signature really is of the legacy kind, whose record starts with "Ed"; a
  // prehashed one starts with "ED". Without this the test could pass without touching the legacy
  // path.
  EXPECT_EQ(fromBase64(sigLines(signature)[1]).substr(0, 2), "Ed");
  manifest["platforms"]["linux-x86_64"]["url"] = "/download/moved";  // relative to the manifest
  // The download takes two steps: the relative address resolves against the manifest's own, and
  // the 302 then leads to the absolute address of the archive. Both stay on loopback, where plain
  // http is allowed.
  server.put("/download/moved", {"", 302, server.url("/download/zentrovale-vault.tar.gz")});
  publishManifest();
  commands().install_update();
  EXPECT_EQ(relaunched.size(), 1u);
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.2.0");
}

// Every refusal gives its message and leaves the installation exactly as it was.
// A signature whose trusted comment does not vouch for the offer is refused by the check already,
// so the page is never told of an update that would not install.
TEST_F(UpdaterTest, RefusesBadUpdatesWithTheirMessageAndChangesNothing) {
  // Both texts are compared as prefixes, so an expected text may stop before a part that varies,
  // such as the reason in brackets after "could not be reached (". `arrange` starts from a freshly
  // published 0.2.0 and spoils one thing.
  struct Case {
    const char* name;
    std::function<void(UpdaterTest&)> arrange;
    std::string installText;
    std::string menuText;  // empty: the check itself succeeds and announces the update
  };
  // Taken from the release SetUp published. It stays right for the later cases because each
  // publishRelease signs with the same key.
  const std::string ourKeyId = keyIdOf(signature);
  const std::string checkFails = "Couldn't check for updates: ";
  const std::vector<Case> cases = {
      {"tampered archive",
       [](UpdaterTest& t) {
         auto body = readFile(t.archive);
         // Flips one bit in the middle, so the length stays the same and only the signature can
         // tell the difference. The check still announces the update, because the manifest and its
         // signature are untouched.
         body[body.size() / 2] ^= 1;
         t.server.put("/download/zentrovale-vault.tar.gz", {body});
       },
       "The update's signature is not valid.", ""},
      {"another release's archive under this signature",
       [](UpdaterTest& t) {
         // A well-formed archive of a real release, so nothing but the signature, made over the
         // 0.2.0 archive, speaks against it.
         auto other = t.tmp.path() / "other.tar.gz";
         writeTarGz(other, releaseEntries("0.1.5"));
         t.server.put("/download/zentrovale-vault.tar.gz", {readFile(other)});
       },
       "The update's signature is not valid.", ""},
      {"signed with another key",
       [](UpdaterTest& t) {
         t.manifest["platforms"]["linux-x86_64"]["signature"] = theirs_->sign(t.archive, releaseStatement("0.2.0", t.archive));
         t.publishManifest();
       },
       "The update was signed with a different key.", checkFails + "The update was signed with a different key."},
      {"another key claiming our key id",
       [&](UpdaterTest& t) {
         // With our key id written over theirs, the comparison of ids passes and the cryptographic
         // check itself has to refuse. The sibling case above keeps their id and so gets the
         // "different key" message instead.
         t.manifest["platforms"]["linux-x86_64"]["signature"] =
             withKeyId(theirs_->sign(t.archive, releaseStatement("0.2.0", t.archive)), ourKeyId);
         t.publishManifest();
       },
       "The update's signature is not valid.", checkFails + "The update's signature is not valid."},
      {"wrong key id",
       [](UpdaterTest& t) {
         // The reverse of the case above: our own signature with a foreign id. The replacement is
         // eight bytes long, the size of the id field, so the record keeps its length and is still
         // readable.
         t.manifest["platforms"]["linux-x86_64"]["signature"] = withKeyId(t.signature, "12345678");
         t.publishManifest();
       },
       "The update was signed with a different key.", checkFails + "The update was signed with a different key."},
      {"trusted comment altered to a newer version",
       [](UpdaterTest& t) {
         auto lines = sigLines(t.signature);
         // The third line of the signature text is the trusted comment, and the fourth is a
         // signature that covers it. The manifest is raised to 9.9.9 as well, so that a version
         // mismatch can't be what causes the refusal.
         lines[2] = "trusted comment: " + releaseStatement("9.9.9", t.archive);
         t.manifest["platforms"]["linux-x86_64"]["signature"] = joinLines(lines);
         t.manifest["version"] = "9.9.9";
         t.publishManifest();
       },
       "The update's signature is not valid.", checkFails + "The update's signature is not valid."},
      {"unreadable signature",
       [](UpdaterTest& t) {
         t.manifest["platforms"]["linux-x86_64"]["signature"] = "not a signature";
         t.publishManifest();
       },
       "The update's signature can't be read.", checkFails + "The update's signature can't be read."},
      // The release statement: what the signature vouches for, against the manifest and the download.
      {"older signed release labelled newer",
       [](UpdaterTest& t) {
         // The archive is correctly signed as 0.0.9 and only the manifest claims 0.3.0. That claim
         // passes the first comparison with 0.1.0, and then the signed version fails it. The
         // message shows that "not newer" is reported ahead of the mismatch between manifest and
         // signature.
         t.publishRelease("0.0.9", releaseEntries("0.0.9"));
         t.manifest["version"] = "0.3.0";
         t.publishManifest();
       },
       "The update offered is version 0.0.9, which isn't newer than yours, so it won't be installed.",
       checkFails + "The update offered is version 0.0.9, which isn't newer than yours, so it won't be installed."},
      {"the running version's own release labelled newer",
       [](UpdaterTest& t) {
         // The boundary of the same rule: a signed version equal to the running one is not newer
         // either.
         t.publishRelease("0.1.0", releaseEntries("0.1.0"));
         t.manifest["version"] = "0.2.0";
         t.publishManifest();
       },
       "The update offered is version 0.1.0, which isn't newer than yours, so it won't be installed.",
       checkFails + "The update offered is version 0.1.0, which isn't newer than yours, so it won't be installed."},
      {"manifest version differs from the signed one",
       [](UpdaterTest& t) {
         // The signed 0.2.0 is newer than 0.1.0, so the disagreement with the manifest is the one
         // thing left to refuse.
         t.manifest["version"] = "0.3.0";
         t.publishManifest();
       },
       "The update information names version 0.3.0, but the update is signed as version 0.2.0.",
       checkFails + "The update information names version 0.3.0, but the update is signed as version 0.2.0."},
      {"manifest version differs only in build data",
       [](UpdaterTest& t) {
         // 0.2.0+1 and 0.2.0 rank as equal, because build data has no part in the order. The two
         // versions must therefore match as text, not just compare as equal.
         t.manifest["version"] = "0.2.0+1";
         t.publishManifest();
       },
       "The update information names version 0.2.0+1, but the update is signed as version 0.2.0.",
       checkFails + "The update information names version 0.2.0+1, but the update is signed as version 0.2.0."},
      {"signed for another platform",
       [](UpdaterTest& t) { t.resign(releaseStatement("0.2.0", t.archive, "darwin-x86_64")); },
       "The update is signed for a different kind of computer (darwin-x86_64).",
       checkFails + "The update is signed for a different kind of computer (darwin-x86_64)."},
      {"signed digest of another archive",
       [](UpdaterTest& t) {
         // The signature is valid for the published archive, but its statement carries the digest
         // of a different one. Only an install, which has the downloaded bytes, can notice; the
         // check still announces the update.
         auto other = t.tmp.path() / "other.tar.gz";
         writeTarGz(other, releaseEntries("0.1.5"));
         t.resign(releaseStatement("0.2.0", other));
       },
       "The downloaded update doesn't match its signature.", ""},
      {"signed the old way (version and platform only)",
       [](UpdaterTest& t) { t.resign("zentrovale-vault 0.2.0 linux-x86_64"); },
       "The update's signature doesn't say which version it holds, so it can't be installed.",
       checkFails + "The update's signature doesn't say which version it holds, so it can't be installed."},
      {"signed with minisign's own comment",
       [](UpdaterTest& t) { t.resign("timestamp:1767225600\tfile:zentrovale-vault.tar.gz\thashed"); },
       "The update's signature doesn't say which version it holds, so it can't be installed.",
       checkFails + "The update's signature doesn't say which version it holds, so it can't be installed."},
      {"older version",
       [](UpdaterTest& t) {
         // The signature still says 0.2.0, yet the answer is "up to date" and not a mismatch: the
         // manifest's version is compared with the running one before the release statement is
         // weighed.
         t.manifest["version"] = "0.0.9";
         t.publishManifest();
       },
       "Zentrovale Vault is already up to date.", "Zentrovale Vault 0.1.0 is the newest version."},
      {"same version",
       [](UpdaterTest& t) {
         t.manifest["version"] = "0.1.0";
         t.publishManifest();
       },
       "Zentrovale Vault is already up to date.", "Zentrovale Vault 0.1.0 is the newest version."},
      {"pre-release of the running version",
       [](UpdaterTest& t) {
         // A pre-release ranks below its release, so 0.1.0-rc.2 is older than the running 0.1.0.
         t.manifest["version"] = "0.1.0-rc.2";
         t.publishManifest();
       },
       "Zentrovale Vault is already up to date.", "Zentrovale Vault 0.1.0 is the newest version."},
      {"unreachable manifest",
       [](UpdaterTest& t) { t.manifestUrl = "http://127.0.0.1:1/download/latest.json"; },
       "The update server could not be reached (", "Couldn't check for updates: The update server could not be reached ("},
      {"manifest missing",
       [](UpdaterTest& t) { t.server.put("/download/latest.json", {"", 404}); },
       "The update server answered with status 404.", "Couldn't check for updates: The update server answered with status 404."},
      {"manifest not JSON",
       [](UpdaterTest& t) { t.server.put("/download/latest.json", {"<html>"}); },
       "The update information is not valid.", "Couldn't check for updates: The update information is not valid."},
      {"manifest version not semantic",
       [](UpdaterTest& t) {
         t.manifest["version"] = "v2";
         t.publishManifest();
       },
       "The update information names an invalid version.",
       "Couldn't check for updates: The update information names an invalid version."},
      {"no download for this platform",
       [](UpdaterTest& t) {
         // Moves the complete, valid entry under another platform's name, so the missing
         // linux-x86_64 key is the only thing wrong.
         t.manifest["platforms"] = {{"darwin-x86_64", t.manifest["platforms"]["linux-x86_64"]}};
         t.publishManifest();
       },
       "The update has no download for this computer (linux-x86_64).",
       "Couldn't check for updates: The update has no download for this computer (linux-x86_64)."},
      {"archive missing",
       [](UpdaterTest& t) { t.server.put("/download/zentrovale-vault.tar.gz", {"gone", 404}); },
       "Download request failed with status: 404", ""},
      {"archive redirected to plain http elsewhere",
       [](UpdaterTest& t) { t.server.put("/download/zentrovale-vault.tar.gz", {"", 302, "http://updates.example/a.tar.gz"}); },
       "The update address must use https.", ""},
      {"archive leaving its folder",
       [](UpdaterTest& t) {
         auto entries = releaseEntries("0.2.0");
         // publishRelease signs this archive properly, so signature and digest both hold and the
         // refusal has to come from unpacking. The two ".." steps climb out of the archive's top
         // folder and one level further.
         entries.push_back({"zentrovale-vault-0.2.0-linux-x86_64/../../escaped", "x"});
         t.publishRelease("0.2.0", entries);
       },
       "The update archive can't be unpacked.", ""},
      {"archive link pointing outside",
       [](UpdaterTest& t) {
         auto entries = releaseEntries("0.2.0");
         // A non-empty link target makes writeTarGz write a symbolic link; the mode of 0 is
         // ignored for links.
         entries.push_back({"zentrovale-vault-0.2.0-linux-x86_64/etc", "", 0, "/etc"});
         t.publishRelease("0.2.0", entries);
       },
       "The update archive can't be unpacked.", ""},
      {"archive without the program",
       [](UpdaterTest& t) { t.publishRelease("0.2.0", {{"zentrovale-vault/README", "hello"}}); },
       "The update archive doesn't hold the program.", ""},
      {"archive that is not a tar.gz",
       [](UpdaterTest& t) {
         // The file must be overwritten before resign, which signs and hashes whatever is at
         // `archive`. The same ten bytes are served, so signature and digest agree and only the
         // unpacking fails.
         writeFile(t.archive, "plain text");
         t.server.put("/download/zentrovale-vault.tar.gz", {"plain text"});
         t.resign(releaseStatement("0.2.0", t.archive));
       },
       "The update archive can't be unpacked.", ""},
  };
  // publishRelease restores the archive, its address and the manifest for each case, but
  // manifestUrl has to be cleared separately. The installation and `relaunched` are never reset:
  // each case relies on the ones before it having changed nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publishRelease("0.2.0", releaseEntries("0.2.0"));
    manifestUrl.clear();
    c.arrange(*this);
    auto s = settings();
    if (!manifestUrl.empty()) s.manifestUrl = manifestUrl;
    // snapshot leaves out the lock file, which an attempt may create even when it is refused.
    auto before = snapshot(root);
    std::string text = commands(s).install_update();
    EXPECT_EQ(text.substr(0, c.installText.size()), c.installText);
    EXPECT_TRUE(relaunched.empty());
    EXPECT_EQ(snapshot(root), before);
    // Beyond the unchanged list of paths, this shows that the link still leads to a working 0.1.0;
    // snapshot compares names, not file contents.
    EXPECT_EQ(run(quote(root / "current" / "bin" / "zentrovale-vault")), "running 0.1.0 \n");
    // The manifest and server are still as the case arranged them, so the check judges the same
    // offer the install has just refused.
    std::string menu = menuCheck(commands(s));
    if (c.menuText.empty()) {
      EXPECT_EQ(menu.substr(0, 7), "update ");
    } else {
      EXPECT_EQ(menu.substr(0, c.menuText.size()), c.menuText);
    }
    Emitted quiet;
    commands(s).check_for_updates(false, quiet.fn());
    if (!c.menuText.empty()) {
      EXPECT_TRUE(quiet.events.empty());  // the background check says nothing
    }
  }
  // The snapshots cover only the installation root, so a file that escaped to the folder above it
  // has to be looked for here.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "escaped"));
}

TEST_F(UpdaterTest, WithoutAKeyNothingIsCheckedAndABadKeyIsReported) {
  auto s = settings();
  // A key of nothing but white space counts as no key at all, which is reported differently from a
  // key that can't be read.
  s.publicKey = "  \n";
  EXPECT_FALSE(commands(s).configured());
  EXPECT_EQ(menuCheck(commands(s)), "Automatic updates aren't set up in this build yet.");
  EXPECT_EQ(commands(s).install_update(), "Automatic updates aren't set up in this build.");
  Emitted quiet;
  commands(s).check_for_updates(false, quiet.fn());
  EXPECT_TRUE(quiet.events.empty());

  // This decodes to the two lines of a public key file, but its second line holds only two bytes,
  // far too few for a key. The failure therefore lies in the key's content and not in the outer
  // base64.
  s.publicKey = toBase64("untrusted comment: minisign public key 0\nRWQ=\n");
  EXPECT_EQ(menuCheck(commands(s)), "Couldn't check for updates: The updater's public key is not valid.");
  EXPECT_EQ(commands(s).install_update(), "The updater's public key is not valid.");
  // The key as built may carry surrounding white space (a trailing line break).
  s.publicKey = "\n" + ours_->buildSetting() + "\n";
  EXPECT_EQ(menuCheck(commands(s)).substr(0, 7), "update ");
}

// Without a comparable running version no offer can be shown to be newer, so none is taken.
TEST_F(UpdaterTest, ARunningVersionThatIsNotSemanticTakesNoUpdate) {
  auto s = settings();
  s.currentVersion = "dev";
  EXPECT_EQ(menuCheck(commands(s)), "Couldn't check for updates: This version of Zentrovale Vault (dev) can't be compared with updates.");
  auto before = snapshot(root);
  EXPECT_EQ(commands(s).install_update(), "This version of Zentrovale Vault (dev) can't be compared with updates.");
  EXPECT_TRUE(relaunched.empty());
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(UpdaterTest, OneInstallAtATimeAndLeftoversOfAKilledOneAreCleared) {
  {
    // flock locks belong to the open file description, not to the process, so this lock also
    // blocks an install attempted by this same test process. Closing the descriptor releases it
    // for the install further down.
    int fd = ::open((root / ".update.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto before = snapshot(root);
    EXPECT_EQ(commands().install_update(), "An update is already being installed.");
    EXPECT_EQ(snapshot(root), before);
    ::close(fd);
  }
  // What an install killed at each step leaves: a staging folder, the new version moved in but
  // not started, a new link not yet renamed over `current`.
  writeFile(root / ".staging-abc123" / "update.tar.gz", "partial");
  // writeFile gives no execute permission by default, so this leftover could not even start. The
  // later "running 0.2.0" proves that the folder was replaced and not reused.
  writeFile(root / "0.2.0" / "bin" / "zentrovale-vault", "half written");
  std::filesystem::create_directory_symlink("0.2.0", root / ".current-4242");
  commands().install_update();
  ASSERT_EQ(relaunched.size(), 1u);
  EXPECT_EQ(run(quote(root / "current" / "bin" / "zentrovale-vault")), "running 0.2.0 \n");
  EXPECT_FALSE(std::filesystem::exists(root / ".staging-abc123"));
  // is_symlink looks at the link itself, whereas exists would follow it and report false for a
  // link whose target is gone.
  EXPECT_FALSE(std::filesystem::is_symlink(root / ".current-4242"));
}

// The whole install in its own process, as the app runs it: relaunched through execv into the new
// version; and killed half-way through the download, the old version still starts.
TEST_F(UpdaterTest, AProcessRelaunchesIntoTheNewVersionAndAKilledOneLeavesTheOldRunning) {
  // Builds the probe's shell command in its argument order: root, manifest address, key, running
  // version, then the arguments for the relaunched program. The key needs no quotes because base64
  // has no characters special to the shell.
  auto probe = [&](const std::filesystem::path& program, const std::string& installRoot) {
    return quote(program) + " " + quote(installRoot) + " " + quote(server.url("/download/latest.json")) + " " +
           ours_->buildSetting() + " 0.1.0 --after-update";
  };
  // Killed while the archive is half downloaded.
  server.put("/download/zentrovale-vault.tar.gz", {readFile(archive), 200, "", true});
  auto before = snapshot(root);
  // The leading exec makes the shell turn into the probe, so the child's process id is the probe's
  // own and the kill hits it instead of a waiting shell.
  std::string command = "exec " + probe(zqr::build_paths::updateProbeProgram, root.string()) + " >/dev/null";
  // The server's thread is running, so the child does nothing but exec or _exit; the command
  // string is built before the fork for that reason.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    ::_exit(127);
  }
  bool halfway = false;
  // Polls for up to 1000 x 10 ms, about ten seconds. The server stops after exactly half the body,
  // so the file can reach the threshold but not go beyond it, and the kill lands in mid-download.
  for (int i = 0; i < 1000 && !halfway; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code ec;
    // When update.tar.gz doesn't exist yet, file_size returns the largest unsigned value, which
    // would pass the size comparison. The test of `ec` must therefore come after the call, as the
    // last condition.
    for (auto& e : std::filesystem::directory_iterator(root))
      if (e.path().filename().string().rfind(".staging-", 0) == 0 &&
          std::filesystem::file_size(e.path() / "update.tar.gz", ec) >= readFile(archive).size() / 2 && !ec)
        halfway = true;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Asserted only after the child has been killed and reaped, so a failure here leaves no stray
  // process behind.
  ASSERT_TRUE(halfway);
  // The probe must have died from the signal. A normal exit would mean that it had finished or
  // failed by itself before the kill.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.1.0");
  EXPECT_EQ(run(quote(root / "current" / "bin" / "zentrovale-vault")), "running 0.1.0 \n");
  auto after = snapshot(root);
  // Drops the staging folder and everything in it, since the snapshot's paths are relative to the
  // root and all of these begin with ".staging-".
  after.erase(std::remove_if(after.begin(), after.end(), [](auto& p) { return p.rfind(".staging-", 0) == 0; }), after.end());
  EXPECT_EQ(after, before);  // only the temporary folder was touched

  // The next attempt runs to the end and the process becomes the new version.
  server.put("/download/zentrovale-vault.tar.gz", {readFile(archive)});
  // execv keeps the process and its output pipe, so run reads the new program's text and exit
  // status. If the relaunch did not happen, the probe would return 1 and run would throw.
  EXPECT_EQ(run(probe(zqr::build_paths::updateProbeProgram, root.string())), "running 0.2.0 --after-update\n");
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.2.0");
}

// Without a folder given, the program finds its own installation from where it runs, and a copy
// that is not a portable installation says it cannot update itself.
TEST_F(UpdaterTest, TheRunningProgramFindsItsOwnInstallation) {
  auto portable = tmp.path() / "portable";
  std::filesystem::create_directories(portable / "0.1.0" / "bin");
  // The probe itself plays the installed 0.1.0 program, because a program that looks for its own
  // installation has to run from inside one.
  std::filesystem::copy_file(zqr::build_paths::updateProbeProgram, portable / "0.1.0" / "bin" / "zentrovale-vault");
  std::filesystem::create_directory_symlink("0.1.0", portable / "current");
  auto args = " '' " + quote(server.url("/download/latest.json")) + " " + ours_->buildSetting() + " 0.1.0 --again";
  EXPECT_EQ(run(quote(portable / "current" / "bin" / "zentrovale-vault") + args), "running 0.2.0 --again\n");
  EXPECT_EQ(std::filesystem::read_symlink(portable / "current"), "0.2.0");
  // The probe prints the refusal and returns 1, which would make run throw; "|| true" hides the
  // status so that the text can be compared.
  EXPECT_EQ(run(quote(zqr::build_paths::updateProbeProgram) + args + " || true"),
            "This copy of Zentrovale Vault can't update itself. Update it the way it was installed.\n");
}

TEST(UpdaterVersions, OrderAsSemanticVersions) {
  // Dereferences the parsed result without a test, so it may be given only valid versions.
  auto v = [](const char* s) { return *SemVer::parse(s); };
  // Neighbours are chosen to separate the rules: beta.2 before beta.11 and 1.2.0 before 1.10.0
  // need numeric and not textual comparison, alpha.1 before alpha.beta puts numbers below words,
  // and rc.1 before 1.0.0 puts a pre-release below its release.
  const std::vector<std::string> ascending = {"0.9.9",         "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",    "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",
                                              "1.0.0",         "1.0.1",            "1.2.0",         "1.10.0",
                                              "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(compareVersions(v(ascending[i].c_str()), v(ascending[i + 1].c_str())), 0) << ascending[i];
    EXPECT_GT(compareVersions(v(ascending[i + 1].c_str()), v(ascending[i].c_str())), 0) << ascending[i];
  }
  EXPECT_EQ(compareVersions(v("1.2.3+build.5"), v("1.2.3")), 0);
  // The last entry starts with 2^64, one more than an unsigned 64-bit number can hold, so an
  // overflowing part must be refused and not wrapped to 0.
  for (const char* bad : {"", "1", "1.2", "v1.2.3", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.x", "1.2.3-a b",
                          "../1.2.3", "18446744073709551616.0.0"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(UpdaterAddresses, HttpsAnywhereAndPlainHttpOnlyOnThisMachine) {
  for (const char* ok : {"https://vault.example/download/latest.json", "HTTPS://vault.example:8443/x", "http://127.0.0.1:8080/x",
                         "http://localhost/x", "http://[::1]:9/x"})
    EXPECT_TRUE(isAllowedUpdateUrl(ok)) << ok;
  // 127.0.0.1.vault.example only begins like the loopback address, so the host must be compared
  // whole and not by its prefix. An address with a user name and password is refused even over
  // https.
  for (const char* bad : {"http://vault.example/x", "ftp://vault.example/x", "file:///etc/passwd", "https://user:pw@vault.example/x",
                          "http://127.0.0.1.vault.example/x", "", "/download/latest.json"})
    EXPECT_FALSE(isAllowedUpdateUrl(bad)) << bad;
}

TEST(UpdaterSignatures, ReadsTheTextOrItsBase64AndRefusesOtherShapes) {
  TempDir tmp;
  MinisignKey key(tmp.path() / "k");
  writeFile(tmp.path() / "f", "content");
  std::string sig = key.sign(tmp.path() / "f", "release archive");
  auto parsed = minisign::parseSignature(sig);
  EXPECT_TRUE(parsed.prehashed);
  EXPECT_EQ(parsed.trustedComment, "release archive");
  EXPECT_EQ(minisign::parseSignature(toBase64(sig)).signature, parsed.signature);
  auto pub = minisign::parsePublicKey(key.buildSetting());
  // With a 16-digit key id, the file is a 56-byte comment line and a 57-byte key line, 113 bytes
  // in all. Base64 makes 38 groups of four characters from that, which is 152.
  EXPECT_EQ(key.buildSetting().size(), 152u);
  // The file's digest comes back, for either kind of signature.
  auto digestHex = [](const std::array<std::uint8_t, 64>& d) {
    char hex[129];
    sodium_bin2hex(hex, sizeof hex, d.data(), d.size());
    return std::string(hex);
  };
  EXPECT_EQ(digestHex(minisign::verifyFile(tmp.path() / "f", parsed, pub)), blake2b512Hex(tmp.path() / "f"));
  auto legacy = minisign::parseSignature(key.sign(tmp.path() / "f", "release archive", /*legacy=*/true));
  EXPECT_FALSE(legacy.prehashed);
  EXPECT_EQ(digestHex(minisign::verifyFile(tmp.path() / "f", legacy, pub)), blake2b512Hex(tmp.path() / "f"));
  auto lines = sigLines(sig);
  // In turn: nothing at all, the fourth line missing, a third line without its expected prefix,
  // and a record cut by one base64 group. That last one still decodes but is three bytes short, so
  // the length has to be checked too.
  for (const std::string& bad : {std::string(""), joinLines({lines[0], lines[1], lines[2]}),
                                 joinLines({lines[0], lines[1], "comment: x", lines[3]}),
                                 joinLines({lines[0], lines[1].substr(4), lines[2], lines[3]})})
    EXPECT_THROW(minisign::parseSignature(bad), minisign::VerifyError) << bad;
  // Valid base64, but the decoded text has no comment line before the key, so it is not a whole
  // public key file.
  EXPECT_THROW(minisign::parsePublicKey(toBase64("RWQ=")), minisign::VerifyError);
}

// Only the one form is a release statement; anything near it is refused rather than guessed at.
TEST(UpdaterReleaseStatements, ReadTheOneFormAndRefuseOthers) {
  // 128 hex digits "aa..." stand for 64 bytes of 0xaa, which is the digest expected below.
  const std::string hex(128, 'a');
  auto statement = parseReleaseStatement("zentrovale-vault-update/1 version=1.2.3-rc.1 platform=linux-x86_64 blake2b-512=" + hex);
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->version, "1.2.3-rc.1");
  EXPECT_EQ(statement->platform, "linux-x86_64");
  std::array<std::uint8_t, 64> digest{};
  digest.fill(0xaa);
  EXPECT_EQ(statement->blake2b512, digest);
  // Apart from the empty string and the earlier comment, each entry is the accepted form with one
  // part spoiled. The uppercase digest would denote a readable value and is refused for its form
  // alone; the short one has 126 digits, or 63 bytes.
  for (const std::string& bad : std::vector<std::string>{
           "",
           "zentrovale-vault 1.2.3 linux-x86_64",                                               // the earlier comment
           "zentrovale-vault-update/2 version=1.2.3 platform=linux-x86_64 blake2b-512=" + hex,  // another form
           "zentrovale-vault-update/1 platform=linux-x86_64 version=1.2.3 blake2b-512=" + hex,  // reordered
           "zentrovale-vault-update/1 version=1.2.3 platform=linux-x86_64",                     // no digest
           "zentrovale-vault-update/1 version=1.2.3 platform=linux-x86_64 blake2b-512=" + hex + " extra=1",
           "zentrovale-vault-update/1  version=1.2.3 platform=linux-x86_64 blake2b-512=" + hex,  // two spaces
           "zentrovale-vault-update/1 version=1.2.3 platform=linux-x86_64 blake2b-512=" + hex + " ",
           "zentrovale-vault-update/1 version=v1.2.3 platform=linux-x86_64 blake2b-512=" + hex,
           "zentrovale-vault-update/1 version=../1.2.3 platform=linux-x86_64 blake2b-512=" + hex,
           "zentrovale-vault-update/1 version=1.2.3 platform= blake2b-512=" + hex,
           "zentrovale-vault-update/1 version=1.2.3 platform=linux/x86_64 blake2b-512=" + hex,
           "zentrovale-vault-update/1 version=1.2.3 platform=linux-x86_64 blake2b-512=" + std::string(128, 'A'),  // uppercase
           "zentrovale-vault-update/1 version=1.2.3 platform=linux-x86_64 blake2b-512=" + hex.substr(2),          // short
           "zentrovale-vault-update/1 version=1.2.3 platform=linux-x86_64 sha512=" + hex,
       })
    EXPECT_FALSE(parseReleaseStatement(bad)) << bad;
}

}  // namespace
