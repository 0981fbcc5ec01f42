// Creating vaults. Sharing, access and key rotation build on this.
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"

namespace zqr::client {

Task<std::string> VaultClient::addVault(std::string kind, std::string name, std::string description, Json extra,
                                        std::optional<std::string> parentId) {
  auto self = shared_from_this();
  requireKeys();
  const std::string id = crypto::newId();
  auto key = crypto::newSymmetricKey();
  Json body = {{"id", id},
               {"encMeta", sealJson(key, Json{{"name", name}, {"description", description}}, "vault:" + id, 1)},
               {"wrappedKey", crypto::sealTo(keys_->boxPk, key)}};
  body.update(extra);
  if (parentId) body["parentId"] = *parentId;
  co_await api_->createVault(std::move(body));
  if (!keys_) co_return id;  // locked while the request ran
  Vault v;
  v.id = id;
  v.kind = std::move(kind);
  v.name = std::move(name);
  v.description = std::move(description);
  v.keyVersion = 1;
  v.perms = 255;
  v.key = std::move(key);
  v.parentId = std::move(parentId);
  vaults_[id] = std::move(v);
  emit();
  co_return id;
}

Task<std::string> VaultClient::createVault(std::string name, std::string description, std::optional<std::string> parentId) {
  auto self = shared_from_this();
  co_return co_await addVault("private", std::move(name), std::move(description), Json::object(), std::move(parentId));
}

Task<std::string> VaultClient::createSharedVault(std::string name, std::string description, Json grants,
                                                 std::optional<std::string> parentId) {
  auto self = shared_from_this();
  Json extra = Json::object();
  extra["kind"] = "shared";
  extra["grants"] = std::move(grants);
  auto id = co_await addVault("shared", std::move(name), std::move(description), std::move(extra), std::move(parentId));
  if (!keys_) co_return id;
  // The key reaches everyone else through the key work that the service now lists.
  if (keyWorkHook) co_await keyWorkHook(self);
  co_return id;
}

}  // namespace zqr::client
