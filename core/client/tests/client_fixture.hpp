/*
 * Gives each test its own service process and any number of clients that share one `io_context`,
 * so several devices or people can be played in a single thread. `SetUp` starts the service,
 * `makeClient` builds clients against it, and tests pass the clients' coroutines to `run`. The
 * sign-up, sign-in and invitation helpers build on these and read mailed codes from the service.
 * `TearDown` locks the clients while the service is still up, then releases them and the service.
 */
#pragma once
// Shared set-up for VaultClient tests against the real reference service on loopback.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <regex>

#include "client/tests/service_process.hpp"
#include "client/vault_client.hpp"
#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"

namespace zqr::client::testing {

// Small limits, because every sign-up and password unlock has to derive keys; `makeClient` gives
// them to each client.
inline constexpr KdfLimits kFastKdf{1, 8u * 1024 * 1024};
inline constexpr const char* kPassword = "correct horse battery staple";

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves `service` null and the test body does not run. `TearDown` still does,
    // and copes with having no clients and no service.
    if (!zqr::testing::ServiceProcess::available()) GTEST_SKIP() << "zentrovale-server is not built";
    crypto::initSodium();
    service = std::make_unique<zqr::testing::ServiceProcess>(serviceArgs());
  }
  void TearDown() override {
    for (auto& c : clients) {
      if (c->unlocked()) run(c->lock());
    }
    clients.clear();
    service.reset();
  }
  // Override to start the service with other arguments. It is called from `SetUp`, not a
  // constructor, so the derived version is the one used.
  virtual std::vector<std::string> serviceArgs() { return {}; }

  template <class T>
  T run(asio::awaitable<T> work) {
    return runtime::blockOn(io, std::move(work));
  }
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return runtime::runUntil(io, done, std::chrono::milliseconds(ms));
  }

  // Each call without a store gets a new, empty one and so acts as a new device. Passing the same
  // store to two clients makes the second act as the same device reopened.
  std::shared_ptr<VaultClient> makeClient(std::shared_ptr<Store> store = std::make_shared<MemoryStore>(),
                                          runtime::FetchFn fetch = {}, int pollMs = 40) {
    ClientOptions opts;
    opts.apiBase = service->apiBase();
    opts.store = std::move(store);
    opts.kdf = kFastKdf;
    opts.pollMs = pollMs;
    opts.fetchImpl = std::move(fetch);
    auto c = VaultClient::create(io.get_executor(), std::move(opts));
    clients.push_back(c);
    return c;
  }

  // Keeps the id from its 25th character on, the last 12 of a 36-character id; an id shorter than
  // 24 would throw.
  static std::string uniqueEmail(const std::string& who) { return who + "-" + crypto::newId().substr(24) + "@example.com"; }

  SecretString signUp(VaultClient& c, const std::string& email, const std::string& plan = "individual") {
    SignUpInput in;
    in.name = "Test Person";
    in.email = email;
    in.password = SecretString(kPassword);
    in.plan = plan;
    // Any other plan also founds "Test Team", the name `joinByInvitation` expects to find in the
    // invitation.
    if (plan != "individual") in.teamName = "Test Team";
    return run(c.signUp(std::move(in))).accountKey;
  }

  // Signs in on a device the account has not seen: answers the mailed code.
  void signInNewDevice(VaultClient& c, const std::string& email, const SecretString& key) {
    SignInInput in;
    in.email = email;
    in.password = SecretString(kPassword);
    in.accountKey = key;
    try {
      run(c.signIn(std::move(in)));
      FAIL() << "a new device should need a code";
    } catch (NeedsDeviceCode& pending) {
      run(pending.finish(service->latestCode(email)));
    }
  }

  // Confirms the account's own address with a fresh mailed code, unless it is confirmed already
  // (only a confirmed address invites).
  void confirmAddress(VaultClient& c) {
    const Json& account = c.me()["account"];
    if (account.value("emailVerified", false)) return;
    const std::string email = account.value("email", "");
    // Noted before the resend and handed to `latestCode`, so that an earlier code is not mistaken
    // for the new one.
    const auto before = service->mailsTo(email);
    run(c.resendVerification());
    run(c.verifyEmail(service->latestCode(email, before)));
  }

  // Invites `email` from `admin`'s organisation, signs them up on `c` through the invitation's
  // link and, unless told not to, has `admin` confirm them. Answers their account key.
  SecretString joinByInvitation(VaultClient& admin, VaultClient& c, const std::string& email,
                                const std::string& role = "member", bool confirm = true) {
    confirmAddress(admin);
    // The added spaces check that `invite` trims the address.
    Json invitation = run(admin.invite("  " + email + " ", role));
    EXPECT_EQ(invitation["email"], email);
    std::smatch m;
    // Needs to be a named string that outlives `m`, whose matches point into it.
    const std::string link = invitation.value("link", "");
    EXPECT_TRUE(std::regex_search(link, m, std::regex("invite=([A-Za-z0-9_-]{16,64})"))) << link;
    const std::string token = m[1];
    Json info = run(c.invitation(token));
    EXPECT_EQ(info["teamName"], "Test Team");
    EXPECT_EQ(info["role"], role);
    SignUpInput in;
    in.name = "Invited Person";
    in.email = email;
    in.password = SecretString(kPassword);
    in.inviteToken = token;
    auto key = run(c.signUp(std::move(in))).accountKey;
    EXPECT_EQ(c.memberStatus(), "pending");
    // Has to follow the sign-up: `confirmMember` signs the published keys and throws if the record
    // has none. With `confirm` false the member stays pending.
    if (confirm) run(admin.confirmMember(memberRecord(admin, email)));
    return key;
  }

  // The organisation's record of the member with this address, as its administrator reads it.
  Json memberRecord(VaultClient& admin, const std::string& email) {
    Json team = run(admin.team());
    for (const auto& m : team["members"])
      if (m.value("email", "") == email) return m;
    // A non-fatal failure, since FAIL() cannot be used in a function that returns a value; the
    // caller receives an empty record.
    ADD_FAILURE() << "no member " << email;
    return Json::object();
  }

  static Json login(const std::string& title, const std::string& password) {
    Json item = Json::object();
    item["id"] = crypto::newId();
    item["type"] = "login";
    item["title"] = title;
    item["fields"] = Json::object();
    item["fields"]["username"] = "me";
    item["fields"]["password"] = password;
    return item;
  }

  // Declared first so that it is destroyed last, after the clients that run on its executor.
  asio::io_context io;
  std::unique_ptr<zqr::testing::ServiceProcess> service;
  std::vector<std::shared_ptr<VaultClient>> clients;
};

}  // namespace zqr::client::testing
