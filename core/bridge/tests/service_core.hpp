#pragma once
// Test support for the bridge command suites that need a real service: a dispatcher core on a
// fresh reference service (small Argon2id parameters, since these tests only need an account),
// signed up through its own commands, and the call helpers every such suite uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bridge/dispatcher.hpp"
#include "client/tests/service_process.hpp"
#include "crypto/ids.hpp"

namespace zqr::bridge_testing {

class ServiceCoreTest : public ::testing::Test {
 protected:
  static inline const std::string kPassword = "correct horse battery staple";

  // Starts a service and a core on it, the core's data in a folder named after `prefix`; skips
  // the test when the service is not built (the caller checks IsSkipped()).
  void startCore(const std::string& prefix) {
    if (!zqr::testing::ServiceProcess::available()) GTEST_SKIP() << "zentrovale-server is not built";
    service = std::make_unique<zqr::testing::ServiceProcess>();
    dir = zqr::testing::tempFolder(prefix);
    bridge::CoreConfig config{.apiBase = service->apiBase(), .dataDir = dir.string()};
    config.kdf.opslimit = 1;
    config.kdf.memlimit = 8u * 1024 * 1024;
    core = std::make_unique<bridge::Core>(config);
  }
  // Signs Ann up with a fresh address (`extra` adds sign-up arguments) and finds her primary vault.
  void signUpAnn(nlohmann::json extra = nlohmann::json::object()) {
    email = "ann-" + zqr::crypto::newId().substr(24) + "@example.com";
    extra.update({{"name", "Ann"}, {"email", email}, {"password", kPassword}});
    auto up = call("signUp", extra);
    ASSERT_TRUE(up.ok) << up.value.dump();
    accountKey = up.value.value("accountKey", "");
    const nlohmann::json vaults = ok("vaults");
    for (const auto& u : vaults["upserts"])
      if (u["value"]["isPrimary"] == true) primary = u["id"];
    ASSERT_FALSE(primary.empty()) << vaults.dump();
  }
  void TearDown() override {
    if (core) call("lock");
    core.reset();
    service.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  bridge::Outcome call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return core->invokeAndWait(command, args);
  }
  nlohmann::json ok(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto out = call(command, args);
    EXPECT_TRUE(out.ok) << command << ": " << out.value.dump();
    return out.value;
  }

  std::unique_ptr<zqr::testing::ServiceProcess> service;
  std::filesystem::path dir;
  std::unique_ptr<bridge::Core> core;
  std::string email, accountKey, primary;
};

}  // namespace zqr::bridge_testing
