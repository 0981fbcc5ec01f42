#pragma once
// Shared set-up for VaultClient tests against the real reference service on loopback.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>

#include "client/tests/service_process.hpp"
#include "client/vault_client.hpp"
#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"

namespace zqr::client::testing {

inline constexpr KdfLimits kFastKdf{1, 8u * 1024 * 1024};
inline constexpr const char* kPassword = "correct horse battery staple";

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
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
  virtual std::vector<std::string> serviceArgs() { return {}; }

  template <class T>
  T run(asio::awaitable<T> work) {
    return runtime::blockOn(io, std::move(work));
  }
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return runtime::runUntil(io, done, std::chrono::milliseconds(ms));
  }

  std::shared_ptr<VaultClient> makeClient(std::shared_ptr<Store> store = std::make_shared<MemoryStore>(),
                                          runtime::FetchFn fetch = {}) {
    ClientOptions opts;
    opts.apiBase = service->apiBase();
    opts.store = std::move(store);
    opts.kdf = kFastKdf;
    opts.pollMs = 40;
    opts.fetchImpl = std::move(fetch);
    auto c = VaultClient::create(io.get_executor(), std::move(opts));
    clients.push_back(c);
    return c;
  }

  static std::string uniqueEmail(const std::string& who) { return who + "-" + crypto::newId().substr(24) + "@example.com"; }

  SecretString signUp(VaultClient& c, const std::string& email, const std::string& plan = "individual") {
    SignUpInput in;
    in.name = "Test Person";
    in.email = email;
    in.password = SecretString(kPassword);
    in.plan = plan;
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

  asio::io_context io;
  std::unique_ptr<zqr::testing::ServiceProcess> service;
  std::vector<std::shared_ptr<VaultClient>> clients;
};

}  // namespace zqr::client::testing
