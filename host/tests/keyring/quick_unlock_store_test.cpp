// Quick unlock's store commands against a real Secret Service (GNOME Keyring in a private D-Bus
// session, started by with_keyring.sh) through the real libsecret path, with polkit replaced by
// its fake; and the core's quick-unlock commands over the same host bridge.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <future>

#include "bridge/dispatcher.hpp"
#include "commands/bio_commands.hpp"
#include "commands/host_commands.hpp"
#include "platform/fake_polkit_authority.hpp"
#include "platform/fprintd_enrolment.hpp"
#include "platform/libsecret_store.hpp"
#include "../temp_dir.hpp"

using namespace zqr::host;
using nlohmann::json;

namespace {

// How many items the keyring holds for a key, read with libsecret directly.
int itemsFor(const std::string& key) {
  GError* error = nullptr;
  // SECRET_SEARCH_ALL is needed to count: without it the search stops at the first match, and a
  // duplicate would go unseen. The attributes are name and value pairs ended by a null.
  GList* found = secret_password_search_sync(unlockSecretSchema(), SECRET_SEARCH_ALL, nullptr, &error, "product", kSecretProduct,
                                             "key", key.c_str(), nullptr);
  // An empty list comes back both for no match and for a failure, so error decides. -1 equals no
  // count that a test expects.
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  int n = static_cast<int>(g_list_length(found));
  // The list and a reference to each item belong to the caller.
  g_list_free_full(found, g_object_unref);
  return n;
}

// Puts BioCommands over the real store and fingerprint probe, with polkit's answers scripted
// through play(). Items can stay in the keyring after a test, so the tests use keys of their own
// and don't meet each other's items.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the variable the session could be the user's own, and these tests would write to a
    // real keyring. The skip leaves before SetUp asks the store anything, and the test body is not
    // run.
    if (!std::getenv("ZQR_KEYRING_SESSION")) GTEST_SKIP() << "run through with_keyring.sh (ctest does)";
    ASSERT_TRUE(store.reachable()) << "the test session's Secret Service does not answer";
  }
  LibsecretStore store;
  FakePolkitAuthority polkit;
  FprintdEnrolment fingerprint;  // the real probe: no fingerprint daemon answers here
  // Shared, because HostPlatform and HostBioBridge are given it as a shared_ptr; bio is a shorter
  // name for the same object. It is built from the three members above, so it has to stay below
  // them.
  std::shared_ptr<BioCommands> shared = std::make_shared<BioCommands>(QuickUnlockPlatform{store, polkit, fingerprint});
  BioCommands& bio = *shared;
};

TEST_F(KeyringTest, SaveLoadReplaceAndRemoveThroughTheSecretService) {
  const std::string key = "acct-save-load";
  // error is empty on success, so EXPECT_FALSE here means the save worked.
  EXPECT_FALSE(bio.save(key, "first").error);
  EXPECT_EQ(itemsFor(key), 1);
  auto loaded = bio.load(key, "unlock");
  ASSERT_FALSE(loaded.error) << *loaded.error;
  EXPECT_EQ(loaded.value.view(), "first");

  // A second save replaces the value and leaves one item.
  EXPECT_FALSE(bio.save(key, "Grüße, 密码 🔑").error);
  EXPECT_EQ(itemsFor(key), 1);
  EXPECT_EQ(bio.load(key, "unlock").value.view(), "Grüße, 密码 🔑");

  // Keys are kept apart.
  EXPECT_FALSE(bio.save("acct-other", "other").error);
  EXPECT_EQ(bio.load(key, "unlock").value.view(), "Grüße, 密码 🔑");

  EXPECT_FALSE(bio.remove(key).error);
  EXPECT_EQ(itemsFor(key), 0);
  EXPECT_EQ(bio.load(key, "unlock").error, "not_found");
  EXPECT_FALSE(bio.remove(key).error) << "removing what is not there succeeds";
  // The removal took only its own key.
  EXPECT_EQ(bio.load("acct-other", "unlock").value.view(), "other");
  // An empty key finds nothing, rather than matching some other item.
  EXPECT_EQ(bio.load("", "unlock").error, "not_found");

  // The first save gave polkit a fixed reason of its own; load() passes on the caller's.
  EXPECT_EQ(polkit.reasons().front(), "turn on quick unlock");
  EXPECT_EQ(polkit.reasons().back(), "unlock");
}

TEST_F(KeyringTest, TheOwnerCheckGatesSavingAndReading) {
  const std::string key = "acct-gated";
  ASSERT_FALSE(bio.save(key, "kept").error);
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"cancel", "cancelled"},
      {"no-agent", "unavailable"},
      {"no-polkit", "unavailable"},
      {"refuse", "failed: polkit refused"},
  };
  for (const auto& c : cases) {
    // One script covers both calls below. The save tries another value, so the check for "kept" at
    // the end would catch a write that slipped past the prompt.
    polkit.play(c.script);
    EXPECT_EQ(bio.load(key, "unlock").error, c.error) << c.script;
    EXPECT_EQ(bio.save(key, "replaced").error, c.error) << c.script;
  }
  // A refused prompt never reaches the store: the first value is still there, and a key that
  // was never saved reports not_found only after an approved prompt.
  polkit.play("cancel");
  EXPECT_EQ(bio.load("acct-never-saved", "unlock").error, "cancelled");
  polkit.play("approve");
  EXPECT_EQ(bio.load(key, "unlock").value.view(), "kept");
  EXPECT_EQ(bio.load("acct-never-saved", "unlock").error, "not_found");
}

TEST_F(KeyringTest, StatusNeedsBothTheStoreAndPolkit) {
  // The store answers throughout, so the change to unavailable further down comes from polkit
  // alone.
  auto s = bio.status();
  EXPECT_TRUE(s.available);
  EXPECT_EQ(s.kind, "password");  // no fingerprint daemon in the test session
  polkit.play("no-polkit");
  s = bio.status();
  EXPECT_FALSE(s.available);
  EXPECT_EQ(s.kind, "none");
}

TEST_F(KeyringTest, PageCommandsCheckTheirArgumentsAndAnswerInStrings) {
  TempDir tmp;
  // HostPlatform has to be filled, but the commands in this test don't depend on the opener,
  // downloads, revealer or clipboard, so these do nothing.
  struct NoOpener : UrlOpener {
    void open(const std::string&) override {}
  } opener;
  struct NoDownloads : DownloadsFolder {
    std::optional<std::filesystem::path> locate() override { return std::nullopt; }
  } downloads;
  struct NoReveal : FileRevealer {
    void reveal(const std::filesystem::path&) override {}
  } revealer;
  struct NoClipboard : TextClipboard {
    void setText(const std::string&) override {}
    void readText(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  } board;
  struct NoTimers : MainLoopTimers {
    std::uint64_t after(int, std::function<void()>) override { return 1; }
    void cancel(std::uint64_t) override {}
  } timers;
  ClipboardKeeper clipboard{board, timers};
  zqr::bridge::Core core{zqr::bridge::CoreConfig{.dataDir = tmp.path().string()}};
  // The two differ only in the BioCommands pointer: left out, the bio commands are refused as not
  // allowed.
  HostCommands withBio{HostPlatform{opener, downloads, revealer, clipboard, shared}, core.dispatcher()};
  HostCommands without{HostPlatform{opener, downloads, revealer, clipboard}, core.dispatcher()};
  auto call = [](HostCommands& commands, const std::string& name, json args) {
    std::promise<HostReply> p;
    commands.handle(HostRequest{name, std::move(args), std::nullopt, {}}, [&](HostReply r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  };

  // The order of the cases matters: bad arguments come first, then save, load and remove act on
  // the same key, and the last load finds it gone. A null value in a good reply means there is
  // nothing to return.
  struct Case {
    const char* command;
    json args;
    bool ok;
    json value;
  } cases[] = {
      {"bio_save", {{"key", "acct-page"}}, false, "bio_save needs {key, value}."},
      {"bio_save", {{"key", "acct-page"}, {"value", 5}}, false, "bio_save needs {key, value}."},
      {"bio_load", {{"key", "acct-page"}}, false, "bio_load needs {key, reason}."},
      {"bio_remove", json::array(), false, "bio_remove needs {key}."},
      {"bio_save", {{"key", "acct-page"}, {"value", "päss"}}, true, nullptr},
      {"bio_load", {{"key", "acct-page"}, {"reason", "unlock"}}, true, "päss"},
      {"bio_status", nullptr, true, {{"available", true}, {"kind", "password"}}},
      {"bio_remove", {{"key", "acct-page"}}, true, nullptr},
      {"bio_load", {{"key", "acct-page"}, {"reason", "unlock"}}, false, "not_found"},
  };
  for (const auto& c : cases) {
    auto reply = call(withBio, c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(reply.value, c.value) << c.command << " " << c.args.dump();
  }
  // Compared as text too, which also fixes the order of the members in what is sent to the page.
  EXPECT_EQ(call(withBio, "bio_status", nullptr).value.dump(), R"({"available":true,"kind":"password"})");
  auto refused = call(without, "bio_status", nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Command bio_status is not allowed.");
}

TEST_F(KeyringTest, TheCoreTurnsQuickUnlockOnAndOffThroughTheHost) {
  TempDir tmp;
  auto commands = shared;
  // The core reaches the keyring through HostBioBridge over the fixture's BioCommands, so
  // polkit.play() also steers the core's prompts and itemsFor() sees what the core stored.
  zqr::bridge::Core core{zqr::bridge::CoreConfig{.dataDir = tmp.path().string(),
                                                 .bioBridge = std::make_shared<HostBioBridge>(commands)}};
  auto status = core.invokeAndWait("bioStatus", json::object());
  ASSERT_TRUE(status.ok) << status.value.dump();
  EXPECT_EQ(status.value, (json{{"available", true}, {"kind", "password"}}));

  EXPECT_EQ(core.invokeAndWait("bioEnabled", {{"accountId", "acct-core"}}).value, false);
  // A cancelled prompt has to leave the feature off, not half set up.
  polkit.play("cancel");
  auto cancelled = core.invokeAndWait("enableBioUnlock", {{"accountId", "acct-core"}, {"password", "the password"}});
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.value["code"], "cancelled");
  EXPECT_EQ(core.invokeAndWait("bioEnabled", {{"accountId", "acct-core"}}).value, false);

  polkit.play("approve");
  ASSERT_TRUE(core.invokeAndWait("enableBioUnlock", {{"accountId", "acct-core"}, {"password", "the password"}}).ok);
  EXPECT_EQ(core.invokeAndWait("bioEnabled", {{"accountId", "acct-core"}}).value, true);
  EXPECT_EQ(itemsFor("acct-core"), 1);
  EXPECT_EQ(core.invokeAndWait("loadBioSecret", {{"accountId", "acct-core"}, {"kind", "password"}}).value,
            "the password");

  // The keyring entry vanished (removed by another program): the core turns the feature off.
  ASSERT_FALSE(store.remove("acct-core"));
  // The missing entry turns into a message for the user here, and bioEnabled has to be false after
  // this read.
  auto gone = core.invokeAndWait("loadBioSecret", {{"accountId", "acct-core"}, {"kind", "password"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value["message"],
            "System password unlock was turned off because it's no longer set up on this computer. Unlock with your "
            "master password, then turn it on again in Settings.");
  EXPECT_EQ(core.invokeAndWait("bioEnabled", {{"accountId", "acct-core"}}).value, false);

  // Being turned off this way isn't final: the feature can be enabled again, and disabling it then
  // removes the keyring item along with the setting.
  ASSERT_TRUE(core.invokeAndWait("enableBioUnlock", {{"accountId", "acct-core"}, {"password", "again"}}).ok);
  ASSERT_TRUE(core.invokeAndWait("disableBioUnlock", {{"accountId", "acct-core"}}).ok);
  EXPECT_EQ(core.invokeAndWait("bioEnabled", {{"accountId", "acct-core"}}).value, false);
  EXPECT_EQ(itemsFor("acct-core"), 0);
}

// Feeds hand-made answers to ownerCheckFailure(), so it runs without a keyring session. Domain and
// code count together: 1 is cancelled in polkit's domain, while G_IO_ERROR_NOT_FOUND, also 1, is
// unavailable. The polkit code 0 and the D-Bus access error have no text of their own and are
// reported by number, and an answer with no flag and no error is a plain refusal.
TEST(OwnerCheck, PolkitAnswersMapToTheCommandTexts) {
  struct Case {
    PolkitAnswer answer;
    std::optional<std::string> text;
  } cases[] = {
      {{.authorized = true}, std::nullopt},
      {{.dismissed = true}, "cancelled"},
      {{.challenge = true}, "unavailable"},
      {{}, "failed: polkit refused"},
      {{.errorDomain = "polkit-error-quark", .errorCode = 1}, "cancelled"},
      {{.errorDomain = "polkit-error-quark", .errorCode = 2}, "unavailable"},
      {{.errorDomain = "polkit-error-quark", .errorCode = 0}, "failed: polkit error 0"},
      {{.errorDomain = "g-io-error-quark", .errorCode = G_IO_ERROR_CANCELLED}, "cancelled"},
      {{.errorDomain = "g-io-error-quark", .errorCode = G_IO_ERROR_NOT_FOUND}, "unavailable"},
      {{.errorDomain = "g-dbus-error-quark", .errorCode = G_DBUS_ERROR_SERVICE_UNKNOWN}, "unavailable"},
      {{.errorDomain = "g-dbus-error-quark", .errorCode = G_DBUS_ERROR_NAME_HAS_NO_OWNER}, "unavailable"},
      {{.errorDomain = "g-dbus-error-quark", .errorCode = G_DBUS_ERROR_ACCESS_DENIED},
       "failed: polkit error " + std::to_string(G_DBUS_ERROR_ACCESS_DENIED)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ownerCheckFailure(c.answer), c.text) << c.answer.errorDomain << " " << c.answer.errorCode;
  }
}

}  // namespace
