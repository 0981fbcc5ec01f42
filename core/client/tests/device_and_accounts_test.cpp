// Device identity, remembered accounts and the password-history rule: no service involved.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "client/vault_client.hpp"
#include "crypto/sodium_init.hpp"

namespace zqr::client {
namespace {

// Checks what a client reads from and writes to its store, and what it works out in memory. The
// fixture holds one in-memory store per test and make() builds each client on it, so a second
// make() behaves like a restart on the same device. Some tests write to that store directly to
// plant incomplete or unreadable records. SetUp initialises sodium before a client exists, and the
// io_context only lends its executor, since no test runs it.
class LocalClientTest : public ::testing::Test {
 protected:
  void SetUp() override { crypto::initSodium(); }
  std::shared_ptr<VaultClient> make() {
    ClientOptions opts;
    opts.apiBase = "http://127.0.0.1:9/api";  // never contacted here
    opts.store = store;
    opts.platform = "linux";
    return VaultClient::create(io.get_executor(), opts);
  }
  static RememberedAccount account(const std::string& id, const std::string& email) {
    RememberedAccount a;
    a.accountId = id;
    a.email = email;
    a.name = "Person " + id;
    a.accountKey = SecretString("ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD");
    return a;
  }

  asio::io_context io;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(LocalClientTest, FirstStartMakesADeviceRecordAndLaterStartsReuseIt) {
  auto first = make();
  const auto& d = first->device();
  EXPECT_EQ(d.id.size(), 36u);
  // In the 8-4-4-4-12 text form, index 14 comes after 8+1+4+1 characters and holds the UUID
  // version digit.
  EXPECT_EQ(d.id[14], '7');
  EXPECT_EQ(d.secret.size(), 43u);
  EXPECT_EQ(d.platform, "linux");
  ASSERT_TRUE(store->get("zqr.device").has_value());
  EXPECT_EQ(make()->device().id, d.id);
}

TEST_F(LocalClientTest, ADeviceRecordWithoutSecretIsReplaced) {
  // Valid JSON with an id but no secret: the old id must not survive either.
  store->set("zqr.device", R"({"id":"0190aaaa-0000-7000-8000-000000000000","name":"Old"})");
  auto c = make();
  EXPECT_NE(c->device().id, "0190aaaa-0000-7000-8000-000000000000");
  EXPECT_EQ(c->device().secret.size(), 43u);
}

TEST_F(LocalClientTest, RememberingReplacesSameIdOrSameAddressAndPutsItFirst) {
  auto c = make();
  c->rememberAccount(account("1", "one@example.com"));
  c->rememberAccount(account("2", "two@example.com"));
  c->rememberAccount(account("3", "ONE@Example.com"));  // same address, another account id
  auto list = c->accounts();
  // Id 3 pushed out id 1 because their addresses match apart from letter case, and the newest goes
  // first: 3, 2.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].accountId, "3");
  EXPECT_EQ(list[1].accountId, "2");
  c->rememberAccount(account("2", "renamed@example.com"));
  list = c->accounts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].email, "renamed@example.com");

  // The same client sees the damage, and unreadable text counts as an empty list instead of
  // throwing.
  store->set("zqr.accounts", "{broken");
  EXPECT_TRUE(c->accounts().empty());
}

TEST_F(LocalClientTest, PasswordHistoryKeepsTheTwentyNewestChanges) {
  auto c = make();
  Json item = {{"id", "i"}, {"type", "login"}, {"title", "T"}, {"fields", {{"password", "p0"}}}};
  // Each round files the outgoing password, so 21 changes file p0 to p20; the cap of 20 drops p0,
  // and the current p21 is not in the history.
  for (int i = 1; i <= 21; ++i) {
    Json next = item;
    next["fields"]["password"] = "p" + std::to_string(i);
    item = c->withPasswordHistory(&item, next);
  }
  ASSERT_EQ(item["pwHistory"].size(), 20u);
  EXPECT_EQ(item["pwHistory"].front()["v"], "p1");  // p0, the oldest, dropped
  EXPECT_EQ(item["pwHistory"].back()["v"], "p20");
  EXPECT_TRUE(item["pwChanged"].is_number());

  struct Case {
    const char* name;
    Json before;
    Json after;
  };
  const Case unchanged[] = {
      {"empty before", {{"type", "login"}, {"fields", {{"password", ""}}}}, {{"type", "login"}, {"fields", {{"password", "x"}}}}},
      {"same value", {{"type", "login"}, {"fields", {{"password", "x"}}}}, {{"type", "login"}, {"fields", {{"password", "x"}}}}},
      {"no generated field", {{"type", "note"}, {"fields", {{"password", "x"}}}}, {{"type", "note"}, {"fields", {{"password", "y"}}}}},
  };
  for (const auto& k : unchanged) {
    auto result = c->withPasswordHistory(&k.before, k.after);
    EXPECT_FALSE(result.contains("pwHistory")) << k.name;
  }
  EXPECT_FALSE(c->withPasswordHistory(nullptr, item["fields"]).contains("pwChanged"));
}

TEST_F(LocalClientTest, SubscribersHearEveryChangeUntilTheyLeave) {
  auto c = make();
  int heard = 0;
  auto leave = c->subscribe([&] { ++heard; });
  c->emit();
  c->emit();
  leave();
  c->emit();
  EXPECT_EQ(heard, 2);
  // The version counts all three emits, including the one after the subscriber left.
  EXPECT_EQ(c->version(), 3u);
}

}  // namespace
}  // namespace zqr::client
