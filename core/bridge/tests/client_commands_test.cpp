/*
 * Sends commands to a core that has no service behind it and checks the outcomes a UI would
 * receive. Most tests share a fixture with a fresh data directory and wait for each answer in
 * turn, covering empty states, refusals and the shape of errors. The last test builds its own core
 * and blocks the background worker, to show that a slow sign-up does not hold up other commands.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "api/api_error.hpp"
#include "bridge/command_registry.hpp"
#include "bridge/dispatcher.hpp"
#include "runtime/worker.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
// Registers an extra command as a static object, before any test runs. It throws a service error
// directly, so the error's translation can be tested without a service.
SyncCommand throwsApiError({.name = "test.apiError"}, [](const json&, CoreSession&) -> json {
  throw zqr::api::ApiError(401, "token_expired", "Your session has expired.", {{"code", "token_expired"}});
});

// A signed-out client over an empty device store; the service is never reached.
class ClientCommands : public ::testing::Test {
 protected:
  ClientCommands() {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zqr-bridge-client-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    core = std::make_unique<Core>(CoreConfig{.apiBase = "http://127.0.0.1:9/api", .dataDir = dir.string()});
  }
  ~ClientCommands() override {
    // The core goes first, so that it no longer uses the directory when that is deleted.
    core.reset();
    std::filesystem::remove_all(dir);
  }
  Outcome call(const std::string& command, json args = json::object()) { return core->invokeAndWait(command, args); }

  std::filesystem::path dir;
  std::unique_ptr<Core> core;
};
}  // namespace

TEST_F(ClientCommands, ASignedOutClientAnswersItsEmptyState) {
  EXPECT_EQ(call("accounts").value, json::array());
  auto state = call("state");
  ASSERT_TRUE(state.ok) << state.value.dump();
  EXPECT_EQ(state.value["unlocked"], false);
  auto items = call("items", {{"since", 0}});
  EXPECT_EQ(items.value["full"], true);
  EXPECT_TRUE(items.value["upserts"].empty());
  EXPECT_TRUE(call("setVisible", {{"visible", false}}).ok);
  EXPECT_EQ(call("setVisible", {{"visible", "no"}}).value["code"], "bad_arguments");
}

TEST_F(ClientCommands, LockReplacesTheClientAndAnnouncesIt) {
  std::promise<json> changed;
  // A promise can be set only once and a second set_value would throw, so later "changed" events
  // are ignored.
  bool once = false;
  auto id = core->events().subscribe([&](const std::string& e, const json& p) {
    if (e == "changed" && !once) {
      once = true;
      changed.set_value(p);
    }
  });
  EXPECT_TRUE(call("lock").ok);
  EXPECT_TRUE(changed.get_future().get().contains("version"));
  core->events().unsubscribe(id);
  EXPECT_EQ(call("state").value["unlocked"], false);
}

TEST_F(ClientCommands, RefusesStepsThatHaveNothingToContinue) {
  auto finish = call("finish", {{"pendingId", "p-unknown"}, {"code", "123456"}});
  EXPECT_FALSE(finish.ok);
  EXPECT_EQ(finish.value["message"], "This sign-in is no longer waiting for a code.");
  auto unlock = call("unlock", {{"accountId", "nobody"}, {"password", "pw"}});
  EXPECT_FALSE(unlock.ok);
  EXPECT_EQ(unlock.value["message"], "This account is not remembered on this device.");
  // The password is missing, so the arguments are refused before any sign-in is tried.
  EXPECT_EQ(call("signIn", {{"email", "a@example.com"}}).value["code"], "bad_arguments");
}

TEST_F(ClientCommands, ClientMessagesReachTheUiUnchanged) {
  // The key is refused on the device: a request to this address would have ended in a network
  // error instead of this message.
  auto out = call("signIn", {{"email", "ann@example.com"}, {"password", "pw"}, {"accountKey", "ZQ1-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value["message"], "That account key has a typo. Check it against your Recovery Kit.");
}

TEST_F(ClientCommands, TheServicesErrorsKeepStatusCodeAndBody) {
  auto out = call("test.apiError");
  EXPECT_EQ(out.value, (json{{"name", "ApiError"}, {"message", "Your session has expired."}, {"code", "token_expired"},
                             {"status", 401}, {"body", {{"code", "token_expired"}}}}));
}

TEST_F(ClientCommands, EditorCommandsNeedAnUnlockedClientAndRefuseLargeFilesFirst) {
  // The template id is made up, yet the answer is "locked": the lock is checked before the
  // arguments are looked up.
  EXPECT_EQ(call("itemFromTemplate", {{"templateId", "t"}}).value["code"], "locked");
  EXPECT_EQ(call("duplicateItem", {{"item", {{"title", "x"}}}}).value["code"], "locked");
  EXPECT_EQ(call("deleteAttachment", {{"fileId", "f"}}).value["code"], "locked");
  EXPECT_EQ(call("saveTemplate", {{"template", {{"name", "Gym"}}}}).value["code"], "locked");
  EXPECT_EQ(call("creatableVaults").value, (json{{"vaults", json::array()}, {"primaryId", nullptr}}));
  // Just over the limit: 10485763 / 3 is 3495254 groups of four characters, which decode to
  // 10485762 bytes, two more than 10485760. The client is signed out here too, so the size is
  // checked before the lock.
  std::string big((10485760 + 3) / 3 * 4, 'A');
  auto upload = call("uploadAttachment", {{"vaultId", "v"}, {"itemId", "i"}, {"name", "movie.mp4"}, {"base64", big}});
  EXPECT_FALSE(upload.ok);
  EXPECT_EQ(upload.value["message"], "movie.mp4 is larger than 10 MB.");
  EXPECT_EQ(call("uploadAttachment", {{"vaultId", "v"}, {"itemId", "i"}, {"name", "a"}, {"base64", "%%"}}).value["code"],
            "bad_arguments");
}

// Key derivation runs off the core thread: while a sign-up derives its keys, the core answers
// other commands. The background thread is held by a job of the test's own, so the sign-up's
// derivation waits behind it for as long as the test wants, whatever the machine's speed.
TEST(CoreDuringKeyDerivation, AnswersOtherCommandsWhileASignUpDerivesItsKeys) {
  std::promise<void> release;
  std::promise<void> holding;
  // share() makes the future copyable, so the job holding it can be copied as well.
  zqr::runtime::submitToWorker([gate = release.get_future().share(), &holding] {
    holding.set_value();
    gate.wait();
  });
  // Waits until the job is running, so the worker is already occupied when the sign-up is sent.
  holding.get_future().wait();

  // The temporary string lives until the end of this statement, long enough for path to copy the
  // name that mkdtemp wrote into it.
  auto dir = std::filesystem::path(::mkdtemp(
      (std::filesystem::temp_directory_path() / "zqr-bridge-derive-XXXXXX").string().data()));
  CoreConfig config{.apiBase = "http://127.0.0.1:9/api", .dataDir = dir.string()};  // nothing listens there
  // One pass over 8 MiB keeps the real derivation short once the worker is released.
  config.kdf.opslimit = 1;
  config.kdf.memlimit = 8u * 1024 * 1024;
  auto core = std::make_unique<Core>(config);
  std::promise<Outcome> signedUp;
  core->dispatcher().invoke("signUp",
                            {{"name", "Ann"}, {"email", "ann@example.com"}, {"password", "correct horse battery staple"}},
                            [&](Outcome o) { signedUp.set_value(std::move(o)); });

  auto version = core->invokeAndWait("version", json::object());
  EXPECT_TRUE(version.ok) << version.value.dump();
  auto state = core->invokeAndWait("state", json::object());
  EXPECT_EQ(state.value["unlocked"], false);
  // Still deriving: nothing can have reached the (absent) service, so the sign-up cannot have ended.
  auto result = signedUp.get_future();
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  // This must come before get(), which would otherwise wait forever. The derivation then runs, and
  // the sign-up goes on to the service and fails with "network".
  release.set_value();
  auto outcome = result.get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value["code"], "network") << outcome.value.dump();
  core.reset();
  std::filesystem::remove_all(dir);
}
