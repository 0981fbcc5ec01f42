// Quick unlock's rules over a scripted host store: the flag, turning it on and off, the
// secret's read with every host answer, and the unlock whose password the service refuses
// (against the real reference service).
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "api/api_error.hpp"
#include "client/quick_unlock.hpp"
#include "client/tests/client_fixture.hpp"
#include "runtime/core_loop.hpp"

namespace zqr::client::testing {
namespace {

// The host's store as a script: entries by key, and the error text (if any) each command
// answers with next. Answers come from another thread, as the desktop host's do.
struct ScriptedBioBridge : BioBridge {
  std::map<std::string, std::string> entries;
  std::map<std::string, std::string> failNext;  // command → host error text
  std::vector<std::string> calls;
  BioStatus reported{true, "fingerprint"};

  // Each call is logged first. A text in failNext is used once and then erased, and `work` is
  // skipped for it, so a scripted failure leaves `entries` as they were and the next call of that
  // command succeeds.
  void answer(const std::string& command, std::function<void(Reply&)> work, Done done) {
    calls.push_back(command);
    Reply reply;
    if (auto it = failNext.find(command); it != failNext.end()) {
      reply.error = it->second;
      failNext.erase(it);
    } else {
      work(reply);
    }
    // The join makes the call synchronous for the test: `done` has run on its own thread by the
    // time answer returns, so a test can read `calls` and `entries` straight afterwards.
    std::thread([reply = std::move(reply), done = std::move(done)]() mutable { done(std::move(reply)); }).join();
  }
  void status(Done done) override {
    answer("status", [this](Reply& r) { r.status = reported; }, std::move(done));
  }
  void save(std::string key, SecretString value, Done done) override {
    answer("save", [this, key, value](Reply&) { entries[key] = std::string(value.view()); }, std::move(done));
  }
  void load(std::string key, std::string reason, Done done) override {
    // The reason gets its own entry ahead of the command, so one load leaves "reason:unlock" and
    // then "load" in `calls`.
    calls.push_back("reason:" + reason);
    answer(
        "load",
        [this, key](Reply& r) {
          auto it = entries.find(key);
          // A missing key is reported as an error text in the reply, the same text that a test can
          // script through failNext while the entry still exists.
          if (it == entries.end()) r.error = "not_found";
          else r.value = SecretString(it->second);
        },
        std::move(done));
  }
  void remove(std::string key, Done done) override {
    // Erasing a key that is not there does nothing, so removing an entry twice also counts as
    // success.
    answer("remove", [this, key](Reply&) { entries.erase(key); }, std::move(done));
  }
};

class QuickUnlockTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> work) {
    return runtime::blockOn(io, std::move(work));
  }
  // Turns the thrown message into a value for comparison. The fixed text for success makes a call
  // that wrongly succeeds fail the comparison visibly.
  std::string failure(asio::awaitable<void> work) {
    try {
      run(std::move(work));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  asio::io_context io;
  std::shared_ptr<ScriptedBioBridge> host = std::make_shared<ScriptedBioBridge>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  // Declared after `host` and `store`, because members are initialised in order and this one is
  // built from both.
  QuickUnlock rules{host, store};
};

TEST(QuickUnlockWords, HostErrorTextsGiveTheirCodes) {
  // A code counts when it is the whole text or is followed by a colon: "cancelled: by the user"
  // gives "cancelled", while "cancelledness" only shares the prefix and gives "failed". Unknown
  // and empty texts give "failed" too.
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"cancelled", "cancelled"},
      {"not_found", "not_found"},
      {"unavailable", "unavailable"},
      {"cancelled: by the user", "cancelled"},
      {"cancelledness", "failed"},
      {"not_found_here", "failed"},
      {"failed: Secret Service error 3", "failed"},
      {"Command bio_load is not allowed.", "failed"},
      {"", "failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(bioErrorCode(c.text), c.code) << c.text;
}

TEST(QuickUnlockWords, KindNamesAndThePolicy) {
  EXPECT_EQ(bioKindName("fingerprint"), "Fingerprint");
  EXPECT_EQ(bioKindName("password"), "System password");
  EXPECT_EQ(bioKindName("none"), "System password");
  EXPECT_EQ(bioKindName("touchID"), "Touch ID");
  EXPECT_EQ(bioForbiddenMessage(true), "Your family organizer has turned off unlocking without the master password.");
  EXPECT_EQ(bioForbiddenMessage(false), "Your administrator has turned off unlocking without the master password.");
  // Only an explicit false forbids the feature. A null document, or a team whose policies lack the
  // entry, allows it.
  EXPECT_TRUE(bioAllowedBy(Json()));
  EXPECT_TRUE(bioAllowedBy(Json::parse(R"({"team":{"policies":{}}})")));
  EXPECT_TRUE(bioAllowedBy(Json::parse(R"({"team":{"policies":{"allowPasskeyUnlock":true}}})")));
  EXPECT_FALSE(bioAllowedBy(Json::parse(R"({"team":{"policies":{"allowPasskeyUnlock":false}}})")));
}

TEST_F(QuickUnlockTest, WithoutAHostThereIsNoFeature) {
  QuickUnlock none{nullptr, store};
  EXPECT_FALSE(run(none.status()).has_value());
  store->set(bioFlagKey("a1"), "1");  // a flag left from elsewhere does not turn it on
  EXPECT_FALSE(none.enabled("a1"));
  EXPECT_EQ(failure(none.enable("a1", SecretString("pw"))), "Face ID and Touch ID unlock are only in the apps.");
  EXPECT_FALSE(run(none.loadSecret("a1", "password")).has_value());
}

TEST_F(QuickUnlockTest, StatusComesFromTheHostOrIsNull) {
  auto s = run(rules.status());
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->available);
  EXPECT_EQ(s->kind, "fingerprint");
  // A host error on status becomes an empty result, not an exception, so the caller sees the same
  // answer as with no host at all.
  host->failNext["status"] = "failed: no answer";
  EXPECT_FALSE(run(rules.status()).has_value());
}

TEST_F(QuickUnlockTest, TurningOnStoresThePasswordThenSetsTheFlag) {
  EXPECT_FALSE(rules.enabled("a1"));
  run(rules.enable("a1", SecretString("pässwörd ✓")));
  EXPECT_TRUE(rules.enabled("a1"));
  EXPECT_EQ(store->get("zqr.faceid:a1"), "1");
  // The password has characters outside ASCII, so this also checks that its UTF-8 bytes reach the
  // host unchanged.
  EXPECT_EQ(host->entries["a1"], "pässwörd ✓");
  EXPECT_FALSE(rules.enabled("a2"));

  // A dismissed prompt leaves it off.
  host->failNext["save"] = "cancelled";
  // The scripted save stores nothing and its error must reach the caller as a BioBridgeError. The
  // flag has to stay off, since it would otherwise promise a secret that the host does not hold.
  try {
    run(rules.enable("a2", SecretString("x")));
    FAIL() << "a cancelled save turned it on";
  } catch (const BioBridgeError& e) {
    EXPECT_EQ(e.code, "cancelled");
  }
  EXPECT_FALSE(rules.enabled("a2"));
  EXPECT_EQ(host->entries.count("a2"), 0u);
}

TEST_F(QuickUnlockTest, TurningOffRemovesTheFlagEvenWhenTheHostCannotDeleteTheEntry) {
  run(rules.enable("a1", SecretString("pw")));
  // The scripted error skips the erase, so the entry for a1 is still in the host afterwards. What
  // the test requires is that disable does not throw and that the flag goes anyway.
  host->failNext["remove"] = "failed: Secret Service error 5";
  run(rules.disable("a1"));
  EXPECT_FALSE(rules.enabled("a1"));
  EXPECT_FALSE(store->get("zqr.faceid:a1").has_value());
  // The last call shows that the host was asked to delete the entry, even though it refused.
  EXPECT_EQ(host->calls.back(), "remove");
}

TEST_F(QuickUnlockTest, ANewPasswordReplacesTheStoredOneOrTurnsItOff) {
  run(rules.refresh("a1", SecretString("new")));  // off: nothing is stored
  EXPECT_EQ(host->entries.count("a1"), 0u);

  run(rules.enable("a1", SecretString("old")));
  run(rules.refresh("a1", SecretString("new")));
  EXPECT_TRUE(rules.enabled("a1"));
  EXPECT_EQ(host->entries["a1"], "new");

  // Only the save fails, as the script is used up by one call. The removal that follows succeeds,
  // so the entry holding "new" disappears together with the flag instead of staying behind as an
  // outdated password.
  host->failNext["save"] = "failed: Secret Service error 2";
  run(rules.refresh("a1", SecretString("newer")));
  EXPECT_FALSE(rules.enabled("a1"));
  EXPECT_EQ(host->entries.count("a1"), 0u) << "the old password stayed stored";
}

TEST_F(QuickUnlockTest, ReadingTheSecretMapsEveryHostAnswer) {
  run(rules.enable("a1", SecretString("pw")));
  auto secret = run(rules.loadSecret("a1", "fingerprint"));
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(secret->view(), "pw");
  EXPECT_NE(std::find(host->calls.begin(), host->calls.end(), "reason:unlock"), host->calls.end());

  // Dismissed: nothing, and everything stays in place.
  host->failNext["load"] = "cancelled";
  EXPECT_FALSE(run(rules.loadSecret("a1", "fingerprint")).has_value());
  EXPECT_TRUE(rules.enabled("a1"));
  EXPECT_EQ(host->entries.count("a1"), 1u);

  // The order of the rows matters: they share one account, and the last one turns the feature off.
  // Placed earlier, it would break the rows that expect the flag to be still on.
  struct Case {
    const char* hostText;
    const char* message;
    bool staysOn;
  } cases[] = {
      {"unavailable", "Fingerprint didn’t work. Unlock with your master password.", true},
      {"failed: polkit error 3", "Fingerprint didn’t work. Unlock with your master password.", true},
      {"not_found",
       "Fingerprint unlock was turned off because it's no longer set up on this computer. Unlock with your master "
       "password, then turn it on again in Settings.",
       false},
  };
  for (const auto& c : cases) {
    host->failNext["load"] = c.hostText;
    try {
      run(rules.loadSecret("a1", "fingerprint"));
      ADD_FAILURE() << c.hostText << " gave a secret";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.hostText;
    }
    EXPECT_EQ(rules.enabled("a1"), c.staysOn) << c.hostText;
  }
}

TEST_F(QuickUnlockTest, UnlockingPassesOtherFailuresThroughAndSkipsADismissedPrompt) {
  run(rules.enable("a1", SecretString("pw")));
  int unlocks = 0;
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
  // it the exception would leave the call itself instead of appearing when the result is awaited.
  QuickUnlock::Unlocker offline = [&](SecretString) -> asio::awaitable<void> {
    ++unlocks;
    throw api::ApiError(0, "network", api::kNetworkMessage);
    co_return;
  };
  // This script covers the first unlock only. That one returns false without calling the unlocker;
  // the second reads "pw", calls it once and lets its ApiError through.
  host->failNext["load"] = "cancelled";
  EXPECT_FALSE(run(rules.unlock("a1", "password", offline)));
  EXPECT_EQ(unlocks, 0);
  EXPECT_THROW(run(rules.unlock("a1", "password", offline)), api::ApiError);
  EXPECT_EQ(unlocks, 1);
  EXPECT_TRUE(rules.enabled("a1")) << "a network failure is no reason to turn it off";
}

// The real service refuses the stored password after a change on another device.
class QuickUnlockServiceTest : public ClientFixture {};

// Follows one account over three clients that share a store: one signs up and turns the feature
// on, the next unlocks with the stored password, and the last is refused after the password has
// changed. The host entry keeps the old password until that refusal, which must then clear both
// the flag and the entry.
TEST_F(QuickUnlockServiceTest, APasswordChangedOnAnotherDeviceTurnsItOff) {
  const auto email = uniqueEmail("ida");
  auto store = std::make_shared<MemoryStore>();
  auto here = makeClient(store);
  auto key = signUp(*here, email);
  auto host = std::make_shared<ScriptedBioBridge>();
  QuickUnlock rules{host, store};
  run(rules.enable(here->accountId(), SecretString(kPassword)));
  // A copy taken before locking; both unlockers below capture it, so they do not depend on the
  // state of `here`.
  auto account = here->accounts().front();
  run(here->lock());

  auto unlockHere = [&](QuickUnlock::Unlocker& with) { return run(rules.unlock(account.accountId, "password", with)); };
  auto fresh = makeClient(store);
  // Capturing the shared pointer by value keeps the client alive as long as the unlocker exists.
  QuickUnlock::Unlocker with = [fresh, account](SecretString pw) { return fresh->unlock(account, std::move(pw)); };
  EXPECT_TRUE(unlockHere(with));
  EXPECT_TRUE(fresh->unlocked());
  run(fresh->lock());

  // Built without `store`, so the change reaches the first device only through the service, and
  // its flag and host entry stay as they were.
  auto elsewhere = makeClient();
  signInNewDevice(*elsewhere, email, key);
  run(elsewhere->changePassword(SecretString(kPassword), SecretString("a brand new master password")));

  auto later = makeClient(store);
  QuickUnlock::Unlocker again = [later, account](SecretString pw) { return later->unlock(account, std::move(pw)); };
  try {
    unlockHere(again);
    FAIL() << "the old password unlocked";
  } catch (const std::exception& e) {
    // The message says "System password" because unlockHere passes the kind "password", which
    // bioKindName turns into those words.
    EXPECT_EQ(std::string(e.what()),
              "Your master password changed on another device, so System password unlock was turned off. Unlock "
              "with your master password, then turn it on again in Settings.");
  }
  EXPECT_FALSE(rules.enabled(account.accountId));
  EXPECT_EQ(host->entries.count(account.accountId), 0u);
  EXPECT_FALSE(later->unlocked());
}

}  // namespace
}  // namespace zqr::client::testing
