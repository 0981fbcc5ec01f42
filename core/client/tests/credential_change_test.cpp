// Master-password and e-mail changes against the real service: the old credentials stop
// working, other sessions end, the local password check, and changes stopped between their
// steps (a lost request or a lost answer) that still leave the account openable.
#include "api/api_error.hpp"
#include "client/tests/client_fixture.hpp"
#include "client/tests/scripted_fetch.hpp"

namespace zqr::client::testing {
namespace {

using When = ScriptedFailure::When;

constexpr const char* kNewPassword = "a brand new master password";

class CredentialChangeTest : public ClientFixture {
 protected:
  // Unlocks the account remembered in `store` on a fresh client; true when it opened.
  bool opens(const std::shared_ptr<Store>& store, const char* password) {
    auto c = makeClient(store);
    try {
      run(c->unlock(c->accounts().at(0), SecretString(password)));
    } catch (const api::ApiError& e) {
      EXPECT_EQ(e.code, "bad_credentials") << e.what();
      // Only the master password was typed, so only it is named.
      EXPECT_STREQ(e.what(), "That master password isn’t right. Check it and try again.");
      return false;
    }
    bool ok = c->unlocked();
    run(c->lock());
    return ok;
  }
};

TEST_F(CredentialChangeTest, ANewMasterPasswordReplacesTheOldOneAndEndsOtherSessions) {
  const auto email = uniqueEmail("grace");
  auto store = std::make_shared<MemoryStore>();
  auto c = makeClient(store);
  auto key = signUp(*c, email);
  run(c->saveItem(c->primaryVault()->id, login("Bank", "hunter2")));
  auto other = makeClient();
  signInNewDevice(*other, email, key);
  ASSERT_TRUE(other->unlocked());

  // A wrong current password is the service's refusal and changes nothing.
  try {
    run(c->changePassword(SecretString("not my password"), SecretString(kNewPassword)));
    FAIL() << "a wrong current password was accepted";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.code, "bad_credentials");
  }
  run(other->activity());  // still signed in

  run(c->changePassword(SecretString(kPassword), SecretString(kNewPassword)));
  EXPECT_TRUE(c->unlocked());
  run(c->activity());  // this session stays
  EXPECT_THROW(run(other->activity()), api::ApiError);
  EXPECT_FALSE(other->api().session.has_value()) << "the other device's session should have ended";

  // The local check knows the new password at once.
  EXPECT_TRUE(c->checkMasterPassword(SecretString(kNewPassword)));
  EXPECT_FALSE(c->checkMasterPassword(SecretString(kPassword)));

  EXPECT_FALSE(opens(store, kPassword));
  auto again = makeClient(store);
  run(again->unlock(again->accounts().at(0), SecretString(kNewPassword)));
  ASSERT_EQ(again->items().size(), 1u);
  EXPECT_EQ(again->items().begin()->second.item["fields"]["password"], "hunter2");
}

TEST_F(CredentialChangeTest, TheMasterPasswordCheckIsLocal) {
  auto script = std::make_shared<ScriptedFailure>();
  auto c = makeClient(std::make_shared<MemoryStore>(), scriptedFetch(script));
  signUp(*c, uniqueEmail("ada"));
  const int before = script->requests;
  EXPECT_TRUE(c->checkMasterPassword(SecretString(kPassword)));
  EXPECT_FALSE(c->checkMasterPassword(SecretString("correct horse battery stapler")));
  EXPECT_FALSE(c->checkMasterPassword(SecretString("")));
  EXPECT_EQ(script->requests, before) << "the check must not ask the service";

  // Without the account key on this device there is nothing to check against.
  c->forgetAccount(c->accountId());
  EXPECT_FALSE(c->checkMasterPassword(SecretString(kPassword)));
  EXPECT_THROW(
      {
        try {
          run(c->changePassword(SecretString(kPassword), SecretString(kNewPassword)));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "This device doesn’t have your account key.");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(CredentialChangeTest, ANewAddressSignsInAndTheOldOneNoLonger) {
  const auto email = uniqueEmail("lise");
  auto store = std::make_shared<MemoryStore>();
  auto c = makeClient(store);
  auto key = signUp(*c, email);
  auto other = makeClient();
  signInNewDevice(*other, email, key);

  const auto fresh = uniqueEmail("meitner");
  std::string typed = fresh;
  for (auto& ch : typed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  run(c->startEmailChange("  " + typed + " "));
  const auto code = service->latestCode(fresh);

  // A wrong password is refused and the address stays.
  EXPECT_THROW(run(c->changeEmail(typed, code, SecretString("wrong password"))), api::ApiError);
  EXPECT_EQ(c->me()["account"]["email"], email);

  run(c->changeEmail(typed, code, SecretString(kPassword)));
  EXPECT_EQ(c->me()["account"]["email"], fresh) << "stored lower-cased";
  EXPECT_EQ(c->accounts().at(0).email, fresh);
  EXPECT_TRUE(c->checkMasterPassword(SecretString(kPassword)));
  EXPECT_THROW(run(other->activity()), api::ApiError);

  // A new device signs in with the new address, the same key and password.
  auto elsewhere = makeClient();
  signInNewDevice(*elsewhere, fresh, key);
  EXPECT_TRUE(elsewhere->unlocked());
  auto oldAddress = makeClient();
  SignInInput in;
  in.email = email;
  in.password = SecretString(kPassword);
  in.accountKey = key;
  EXPECT_THROW(run(oldAddress->signIn(std::move(in))), api::ApiError);
  EXPECT_TRUE(opens(store, kPassword));
}

// Each change stopped at its one request, before it reaches the service or after the service
// applied it with the answer lost: the remembered account still opens with one of the two
// passwords, and the change reports a failure only when it did not happen.
TEST_F(CredentialChangeTest, AnInterruptedPasswordChangeLeavesTheAccountOpenable) {
  for (When when : {When::before, When::after}) {
    SCOPED_TRACE(when == When::before ? "request lost" : "answer lost");
    auto script = std::make_shared<ScriptedFailure>();
    auto store = std::make_shared<MemoryStore>();
    auto c = makeClient(store, scriptedFetch(script));
    signUp(*c, uniqueEmail("barbara"));
    script->arm(when, "PUT", "/v1/me/keys");
    EXPECT_THROW(run(c->changePassword(SecretString(kPassword), SecretString(kNewPassword))), api::ApiError);
    bool oldWorks = opens(store, kPassword);
    bool newWorks = opens(store, kNewPassword);
    EXPECT_NE(oldWorks, newWorks) << "exactly one password must open the account";
    EXPECT_EQ(newWorks, when == When::after);
  }
}

TEST_F(CredentialChangeTest, AnInterruptedAddressChangeLeavesTheAccountOpenable) {
  struct Case {
    const char* name;
    When when;
    bool recordAlsoLost;  // the account record cannot be read afterwards either
    bool applied;
  };
  const Case cases[] = {
      {"request lost", When::before, false, false},
      {"answer lost, record read", When::after, false, true},
      {"answer and record lost", When::after, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto script = std::make_shared<ScriptedFailure>();
    auto store = std::make_shared<MemoryStore>();
    auto c = makeClient(store, scriptedFetch(script));
    const auto email = uniqueEmail("rosalind");
    signUp(*c, email);
    const auto fresh = uniqueEmail("franklin");
    run(c->startEmailChange(fresh));
    const auto code = service->latestCode(fresh);
    script->arm(k.when, "POST", "/v1/me/email");
    if (k.recordAlsoLost) {
      // After the change's answer, the account record cannot be read either.
      auto inner = scriptedFetch(script);
      c->api().fetchImpl = [inner, script](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
        if (script->seen > 0 && rq.method == "GET" && rq.url.ends_with("/v1/me")) {
          runtime::HttpResponse lost;
          lost.failure = runtime::FetchFailure::network;
          co_return lost;
        }
        co_return co_await inner(std::move(rq));
      };
    }
    bool threw = false;
    try {
      run(c->changeEmail(fresh, code, SecretString(kPassword)));
    } catch (const api::ApiError&) {
      threw = true;
    }
    EXPECT_EQ(threw, !k.applied || k.recordAlsoLost);
    EXPECT_TRUE(opens(store, kPassword)) << "the remembered account no longer opens";
    auto after = makeClient(store);
    run(after->unlock(after->accounts().at(0), SecretString(kPassword)));
    EXPECT_EQ(after->me()["account"]["email"], k.applied ? fresh : email);
    EXPECT_EQ(after->accounts().at(0).email, k.applied ? fresh : email);
    EXPECT_TRUE(after->accounts().at(0).pendingEmail.empty());
  }
}

}  // namespace
}  // namespace zqr::client::testing
