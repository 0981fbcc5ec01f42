// Sign-up and sign-in against the real service where an account could be lost or refused:
// a first load that fails after registration, e-mail addresses with Unicode spaces and capitals,
// and the exact bytes the client puts on the wire.
#include <regex>

#include "api/api_error.hpp"
#include "client/tests/client_fixture.hpp"

namespace zqr::client::testing {
namespace {

using AccountSafetyTest = ClientFixture;

TEST_F(AccountSafetyTest, AFailedFirstLoadAfterRegistrationLeavesARememberedUnlockableAccount) {
  auto registered = std::make_shared<bool>(false);
  runtime::FetchFn loseTheFirstLoad = [registered](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    if (*registered && rq.method == "GET" && rq.url.ends_with("/v1/me")) {
      runtime::HttpResponse lost;
      lost.failure = runtime::FetchFailure::network;
      co_return lost;
    }
    bool isRegistration = rq.url.ends_with("/v1/auth/register");
    auto answer = co_await runtime::curlFetch(std::move(rq));
    if (isRegistration && answer.status == 200) *registered = true;
    co_return answer;
  };
  auto store = std::make_shared<MemoryStore>();
  auto first = makeClient(store, loseTheFirstLoad, 3600 * 1000);
  const auto email = uniqueEmail("hedy");
  EXPECT_THROW(signUp(*first, email), api::ApiError);
  ASSERT_TRUE(*registered);

  auto remembered = first->accounts();
  ASSERT_EQ(remembered.size(), 1u) << "the account key was lost with the failed load";
  EXPECT_EQ(remembered[0].email, email);
  EXPECT_EQ(remembered[0].accountKey.view().substr(0, 4), "ZQ1-");

  // The same device opens it with the password alone.
  auto again = makeClient(store);
  run(again->unlock(remembered[0], SecretString(kPassword)));
  EXPECT_TRUE(again->unlocked());
  ASSERT_NE(again->primaryVault(), nullptr);
  EXPECT_EQ(again->primaryVault()->name, "Private");
}

TEST_F(AccountSafetyTest, UnicodeSpacesAndCapitalsInTheAddressAreOneAccountEverywhere) {
  const auto local = uniqueEmail("emmy");
  // A no-break space and an ideographic space around the address, as pasted from a document.
  const std::string padded = "\u00a0" + local + "\u3000";
  auto store = std::make_shared<MemoryStore>();
  auto first = makeClient(store);
  auto key = signUp(*first, padded);
  ASSERT_EQ(first->accounts().size(), 1u);
  EXPECT_EQ(first->accounts()[0].email, local);
  EXPECT_EQ(first->me().at("account").at("email"), local);
  run(first->lock());

  // Signing in with the padded address reaches the same account.
  auto second = makeClient();
  SignInInput in;
  in.email = "\u2003" + local + "\u00a0";
  in.password = SecretString(kPassword);
  in.accountKey = key;
  try {
    run(second->signIn(std::move(in)));
  } catch (NeedsDeviceCode& pending) {
    EXPECT_EQ(pending.email, local);
    run(pending.finish(service->latestCode(local)));
  }
  EXPECT_TRUE(second->unlocked());

  // Remembering and the per-address device record use the same form as key derivation.
  RememberedAccount entry = first->accounts()[0];
  entry.accountId = "another-id";
  entry.email = "\u00a0" + std::string("ÉMILE@Example.com");
  first->rememberAccount(entry);
  entry.accountId = "yet-another-id";
  entry.email = "émile@example.com\u3000";
  first->rememberAccount(entry);
  int emile = 0;
  for (const auto& a : first->accounts()) emile += a.email.find("mile@") != std::string::npos;
  EXPECT_EQ(emile, 1);
  store->set("zqr.device:émile@example.com",
             R"({"id":"0190bbbb-0000-7000-8000-000000000000","secret":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ"})");
  EXPECT_EQ(first->useDeviceFor("\u00a0ÉMILE@Example.COM").id, "0190bbbb-0000-7000-8000-000000000000");
}

TEST_F(AccountSafetyTest, EnvelopesAndTheKdfRecordLeaveInTheirFixedMemberOrder) {
  auto bodies = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  runtime::FetchFn capture = [bodies](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    if (rq.hasBody) bodies->emplace_back(rq.method + " " + rq.url, rq.body);
    co_return co_await runtime::curlFetch(std::move(rq));
  };
  auto c = makeClient(std::make_shared<MemoryStore>(), capture, 3600 * 1000);
  signUp(*c, uniqueEmail("lise"));
  run(c->saveItem(c->primaryVault()->id, login("Router", "pw")));

  const std::regex envelope(R"re("(privBundle|encMeta|encOverview|encDetails)":\{"v":1,"n":"[A-Za-z0-9+/=]+","c":"[A-Za-z0-9+/=]+"\})re");
  const std::regex kdf(R"re("kdf":\{"alg":"argon2id13","opslimit":\d+,"memlimit":\d+,"salt":"[A-Za-z0-9+/=]+"\})re");
  bool sawRegistration = false, sawItem = false;
  for (const auto& [what, body] : *bodies) {
    // No envelope anywhere with a member other than `v` first.
    EXPECT_EQ(body.find(R"({"c":)"), std::string::npos) << what << ": " << body;
    EXPECT_EQ(body.find(R"({"n":)"), std::string::npos) << what << ": " << body;
    if (what.ends_with("/v1/auth/register")) {
      sawRegistration = true;
      EXPECT_TRUE(std::regex_search(body, kdf)) << body;
      auto found = std::distance(std::sregex_iterator(body.begin(), body.end(), envelope), std::sregex_iterator());
      EXPECT_EQ(found, 2) << body;  // privBundle and the private vault's encMeta
    }
    if (what.find("/items") != std::string::npos && body.find("encDetails") != std::string::npos) {
      sawItem = true;
      auto found = std::distance(std::sregex_iterator(body.begin(), body.end(), envelope), std::sregex_iterator());
      EXPECT_EQ(found, 2) << body;  // encOverview and encDetails
    }
  }
  EXPECT_TRUE(sawRegistration);
  EXPECT_TRUE(sawItem);
}

}  // namespace
}  // namespace zqr::client::testing
