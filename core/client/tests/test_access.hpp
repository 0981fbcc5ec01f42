#pragma once
// Puts a VaultClient into the signed-in state without a sign-in exchange, for tests that drive it
// against a scripted service.
#include <string>

#include "client/vault_client.hpp"

namespace zqr::client {

struct VaultClientTestAccess {
  static void unlock(VaultClient& c, crypto::KeySet keys, const std::string& accountId, Json team = Json::object()) {
    api::Session s;
    s.accessToken = SecretString("token");
    s.refreshToken = SecretString("refresh");
    c.api_->session = std::move(s);
    c.keys_ = std::move(keys);
    Json t = Json{{"role", "owner"}, {"status", "active"}};
    t.update(team);
    c.me_ = Json{{"account", {{"id", accountId}}}, {"team", t}};
  }
  // The client's own key set, for tests that sign as it would.
  static const crypto::KeySet& keys(const VaultClient& c) { return *c.keys_; }
};

}  // namespace zqr::client
