// Creating, editing and deleting vaults, and their access grants. Handing keys to the people the
// grants admit, and replacing keys after someone lost access, is the key work (key_work.cpp).
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"

namespace zqr::client {

// Sends each vault change to the service first and alters the local maps only after the answer, so
// a request that throws leaves them as they were. Each coroutine holds shared_from_this to keep
// the client alive while it is suspended. The client may be locked or its list reloaded during a
// request, so the code tests keys_ or looks the vault up again before it writes. Local changes end
// in emit(), and changes to who has access are followed by processKeyWork().
Task<std::string> VaultClient::addVault(std::string kind, std::string name, std::string description, Json extra,
                                        std::optional<std::string> parentId) {
  auto self = shared_from_this();
  requireKeys();
  // The id is chosen here because the metadata is sealed with "vault:" + id as its context, before
  // the service has heard of the vault.
  const std::string id = crypto::newId();
  auto key = crypto::newSymmetricKey();
  const std::string wrapped = crypto::sealTo(keys_->boxPk, key);
  Json body = {{"id", id},
               {"encMeta", sealJson(key, Json{{"name", name}, {"description", description}}, "vault:" + id, 1)},
               {"wrappedKey", wrapped},
               {"wrapSig", signWrap(id, 1, keys_->boxPk, wrapped)}};
  // Keys in extra replace those of the same name set above. A private vault passes an empty object
  // and so sends no kind.
  body.update(extra);
  if (parentId) body["parentId"] = *parentId;
  co_await api_->createVault(std::move(body));
  if (!keys_) co_return id;  // locked while the request ran
  Vault v;
  v.id = id;
  v.kind = std::move(kind);
  v.name = std::move(name);
  v.description = std::move(description);
  // Must agree with the version given to sealJson above, since updateVault seals the metadata
  // again under the held version.
  v.keyVersion = 1;
  v.perms = 255;
  v.key = std::move(key);
  v.parentId = std::move(parentId);
  vaults_[id] = std::move(v);
  madeAfterListing_[id] = listingsStarted_;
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
  // The vault exists at the service even if the client was locked meanwhile, so its id is still
  // returned, but key work needs the keys.
  if (!keys_) co_return id;
  // The key reaches everyone else through the key work that the service now lists.
  co_await processKeyWork();
  co_return id;
}

// Name and description are sealed together, so changing one sends the held value of the other
// along with it. An unknown vault is ignored without a request.
Task<void> VaultClient::updateVault(std::string vaultId, VaultChanges changes) {
  auto self = shared_from_this();
  requireKeys();
  auto it = vaults_.find(vaultId);
  if (it == vaults_.end()) co_return;
  // This reference leads into vaults_ and is used only before the first co_await, after which the
  // entry may be gone.
  const Vault& held = it->second;
  Json patch = Json::object();
  std::string name = changes.name.value_or(held.name);
  std::string description = changes.description.value_or(held.description);
  if (changes.name || changes.description) {
    patch["encMeta"] = sealJson(held.key, Json{{"name", name}, {"description", description}}, "vault:" + vaultId,
                                held.keyVersion);
  }
  if (changes.travelSafe) patch["travelSafe"] = *changes.travelSafe;
  // parentId is an optional inside an optional: the outer one empty means no move, the inner one
  // empty means a move to the top level. Naming the present parent sends nothing.
  const bool moves = changes.parentId && *changes.parentId != held.parentId;
  // Passed without a move because encMeta is read from patch again below.
  if (!patch.empty()) co_await api_->patchVault(vaultId, patch);
  if (moves) {
    Json parent = Json::object();
    parent["parentId"] = *changes.parentId ? Json(**changes.parentId) : Json(nullptr);
    co_await api_->patchVault(vaultId, std::move(parent));
  }
  it = vaults_.find(vaultId);  // the list may have changed while the requests ran
  if (it == vaults_.end()) co_return;
  if (changes.name || changes.description) {
    it->second.name = std::move(name);
    it->second.description = std::move(description);
    metaSeen_[vaultId] = patch["encMeta"].value("c", std::string());
  }
  if (changes.travelSafe) it->second.travelSafe = *changes.travelSafe;
  if (moves) it->second.parentId = *changes.parentId;
  emit();
}

// Forgets all that is held locally for the vault, wiping each item's clear text before its entry
// goes. It sends no request and does not emit, which is left to the caller. An id that is not held
// does no harm.
void VaultClient::dropVault(const std::string& vaultId) {
  listedIn_.erase(vaultId);
  for (auto item = items_.begin(); item != items_.end();) {
    if (item->second.vaultId == vaultId) {
      wipeJson(item->second.item);
      item = items_.erase(item);
    } else {
      ++item;
    }
  }
  metaSeen_.erase(vaultId);
  madeAfterListing_.erase(vaultId);
  replica_.vaults.erase(vaultId);
  replica_.items.erase(vaultId);
  vaults_.erase(vaultId);  // the key is wiped with the vault
}

Task<void> VaultClient::deleteVault(std::string vaultId) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->deleteVault(vaultId);
  if (!keys_) co_return;
  dropVault(vaultId);
  // Only direct children change: with A above B above C, deleting A makes B a root and leaves C
  // under B.
  for (auto& [id, v] : vaults_)
    if (v.parentId == vaultId) v.parentId.reset();  // children move to the top level
  emit();
}

Task<void> VaultClient::deleteOrphanVault(std::string vaultId) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->deleteTeamVault(vaultId);
  if (!keys_) co_return;
  // The vault is addressed by id alone and need not be among those held here.
  if (vaults_.count(vaultId)) dropVault(vaultId);
  if (onTeamChanged) onTeamChanged();
  emit();
}

Task<Json> VaultClient::vaultAccess(std::string vaultId) {
  auto self = shared_from_this();
  requireKeys();
  Json answer = co_await api_->vaultAccess(vaultId);
  // An answer without a grants array yields an empty array, so callers can iterate over the result
  // without checking it.
  Json grants = answer.is_object() && answer.contains("grants") && answer["grants"].is_array() ? answer["grants"]
                                                                                               : Json::array();
  co_return grants;
}

Task<void> VaultClient::setVaultAccess(std::string vaultId, Json grants) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->setVaultAccess(vaultId, std::move(grants));
  co_await processKeyWork();
  if (onTeamChanged) onTeamChanged();
}

Task<void> VaultClient::shareVault(std::string vaultId, Json grants) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->shareVault(vaultId, std::move(grants));
  if (auto it = vaults_.find(vaultId); it != vaults_.end()) {
    it->second.kind = "shared";
    it->second.perms = 255;
    // Emitted before the key work, so listeners see the vault as shared even if handing out the
    // keys then fails.
    emit();
  }
  co_await processKeyWork();
  if (onTeamChanged) onTeamChanged();
}

}  // namespace zqr::client
