// Item writes: encrypt and save, password history, delete, move or copy, version history.
#include <chrono>

#include "client/item_model.hpp"
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/ids.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

// Seals item edits, sends them and brings the local maps into line with the service's answer.
// saveItem stamps and encrypts an item, then creates or updates it, and applyAndFind turns the
// stored record back into a held entry. moveItem is built on these: it deals with the attachments,
// saves the item under a new id and deletes the original last, so a failure on the way leaves the
// original entry in place. When offline, saveItem and deleteItem queue their work instead of
// sending it.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Seals a short overview and the whole item separately, each under a context made of the item's id
// and its part. The id must therefore be final before this call, and itemVersions has to rebuild
// the same details context to open a version.
Json VaultClient::encryptItem(const Json& item, const Vault& vault) const {
  const std::string id = item.value("id", std::string());
  Json overview = item_model::itemOverview(item);
  Json out = {
      {"encOverview", sealJson(vault.key, overview, "item:" + id + ":overview", vault.keyVersion)},
      {"encDetails", sealJson(vault.key, item, "item:" + id + ":details", vault.keyVersion)},
      {"keyVersion", vault.keyVersion},
  };
  wipeJson(overview);
  return out;
}

// A record without an id or for a vault that is not held is not applied, yet listeners are told
// and the lookup still runs. The result is a copy, so it stays valid when items_ changes.
std::optional<ItemEntry> VaultClient::applyAndFind(const Json& record, const std::string& itemId) {
  if (record.is_object() && record.contains("id")) {
    auto vault = vaults_.find(record.value("vaultId", std::string()));
    if (vault != vaults_.end()) applyItem(record, vault->second);
  }
  emit();
  auto it = items_.find(itemId);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

Task<ItemEntry> VaultClient::saveItem(std::string vaultId, Json item, std::optional<std::int64_t> baseRevision,
                                      SaveOptions options) {
  auto self = shared_from_this();
  requireKeys();
  auto vault = vaults_.find(vaultId);
  if (vault == vaults_.end()) throw zqr::protocol::NotFoundError("Vault not found");
  if (!item.is_object()) throw zqr::protocol::NotFoundError("Item not found");
  item["updated"] = nowMs();
  item["editedBy"] = accountId();
  const std::string itemId = item.value("id", std::string());
  if (itemId.empty()) throw zqr::protocol::NotFoundError("Item not found");

  Json record = encryptItem(item, vault->second);
  record["id"] = itemId;
  // Sent outside the sealed parts as a plain boolean; only a numeric trashed value counts, so null
  // or a missing field gives false.
  record["trashed"] = item.contains("trashed") && item["trashed"].is_number();
  // The clear text ends here, which is why the id and the trashed mark are read before this line.
  wipeJson(item);
  if (offline_) co_return queueSave(vault->second, std::move(record), baseRevision, options.idem);

  api::ReqOptions req;
  req.idem = options.idem;
  Json stored;
  // The error is kept for later because C++ allows no co_await inside a catch handler, and the
  // stale_key case has to await loadVaults.
  std::optional<api::ApiError> failure;
  try {
    auto held = items_.find(itemId);
    // Only an item already held in this same vault is updated; anything else is sent as a
    // creation.
    if (held != items_.end() && held->second.vaultId == vaultId) {
      // The caller can name the revision its edit started from; otherwise the revision held now is
      // used.
      record["revision"] = baseRevision.value_or(held->second.revision);
      stored = co_await api_->updateItem(itemId, std::move(record), req);
    } else {
      stored = co_await api_->createItem(vaultId, std::move(record), req);
    }
  } catch (const api::ApiError& e) {
    failure = e;
  }
  if (failure) {
    const auto& e = *failure;
    if (e.status == 409 && e.code == "conflict" && e.body.is_object() && e.body.contains("current") &&
        e.body["current"].is_object()) {
      // The service's current record is applied first, so the ConflictError carries a readable
      // entry. If that yields none, the original error is thrown below.
      if (auto current = applyAndFind(e.body["current"], itemId)) throw ConflictError(std::move(*current));
    } else if (e.code == "stale_key") {
      // Our copy of the vault key is old: pick up the new one; the caller decides to retry.
      try {
        // A failed reload is swallowed so that the caller still receives the stale_key error.
        co_await loadVaults();
      } catch (...) {
      }
    }
    throw e;
  }
  auto entry = applyAndFind(stored, itemId);
  if (!entry) throw zqr::protocol::NotFoundError("Item not found");
  co_return std::move(*entry);
}

Json VaultClient::withPasswordHistory(const Json* previous, Json item) const {
  return item_model::withPasswordHistory(previous, std::move(item), nowMs());
}

Task<void> VaultClient::deleteItem(std::string itemId, SaveOptions options) {
  auto self = shared_from_this();
  // An item that is not held counts as already deleted, which lets moveItem repeat its delete
  // step.
  if (!items_.count(itemId)) co_return;
  if (offline_) {
    queueDelete(itemId, options.idem);
    co_return;
  }
  // A named local: GCC 12 destroys a temporary with a held key twice inside a co_await expression.
  api::ReqOptions req;
  req.idem = options.idem;
  co_await api_->deleteItem(itemId, std::move(req));
  // Looked up again because the entry may have gone while the request ran. The replica is cleared
  // first, as it needs the vault id from this entry.
  if (auto it = items_.find(itemId); it != items_.end()) {
    if (auto kept = replica_.items.find(it->second.vaultId); kept != replica_.items.end()) kept->second.erase(itemId);
    wipeJson(it->second.item);
    items_.erase(it);
  }
  emit();
}

// Each step gets its own request key: an idem of "k" becomes "k:files", "k:create" and "k:delete".
// A retry should bring the same newId and idem, so that finished steps are recognised.
Task<ItemEntry> VaultClient::moveItem(std::string itemId, std::string targetVaultId, bool copy, MoveOptions options) {
  auto self = shared_from_this();
  if (options.newId) {
    // A retry whose earlier attempt created the item although its answer, or the delete's, was
    // lost: creating it again would be a different request under the same key, so only the
    // delete is left (a no-op once a poll has removed the original).
    auto made = items_.find(*options.newId);
    if (made != items_.end() && made->second.vaultId == targetVaultId) {
      if (!copy) {
        SaveOptions remove;
        if (options.idem) remove.idem = *options.idem + ":delete";
        co_await deleteItem(itemId, remove);
      }
      // Looked up again because the delete may have suspended and items_ may have changed.
      made = items_.find(*options.newId);
      if (made == items_.end()) throw zqr::protocol::NotFoundError("Item not found");
      co_return made->second;
    }
  }
  auto held = items_.find(itemId);
  if (held == items_.end()) throw zqr::protocol::NotFoundError("Item not found");
  const std::string newItemId = options.newId ? *options.newId : crypto::newId();
  Json item = held->second.item;  // deep copy
  item["id"] = newItemId;
  if (copy) item["created"] = nowMs();

  Json files = item.contains("files") && item["files"].is_array() ? item["files"] : Json::array();
  if (!files.empty()) {
    if (copy) {
      // A copy gets its own attachments: new ids, new keys.
      Json copied = Json::array();
      // Runs before the item is saved, since the saved item has to list the new attachments.
      for (const auto& file : files) copied.push_back(co_await copyAttachment(targetVaultId, newItemId, file));
      item["files"] = std::move(copied);
    } else {
      std::vector<std::string> ids;
      for (const auto& file : files)
        if (file.is_object() && file.contains("id")) ids.push_back(file["id"].get<std::string>());
      api::ReqOptions req;
      if (options.idem) req.idem = *options.idem + ":files";
      // Moved attachments keep their ids, so the item's files list is left unchanged.
      co_await api_->moveFiles(std::move(ids), targetVaultId, newItemId, std::move(req));
    }
  }
  wipeJson(files);

  SaveOptions create;
  if (options.idem) create.idem = *options.idem + ":create";
  // No base revision is given because the item is new in the target vault.
  auto saved = co_await saveItem(targetVaultId, std::move(item), std::nullopt, create);
  if (!copy) {
    SaveOptions remove;
    if (options.idem) remove.idem = *options.idem + ":delete";
    co_await deleteItem(itemId, remove);
  }
  co_return saved;
}

Task<std::vector<ItemVersion>> VaultClient::itemVersions(std::string itemId) {
  auto self = shared_from_this();
  std::vector<ItemVersion> out;
  auto held = items_.find(itemId);
  if (held == items_.end()) co_return out;
  // Copied before the request, after which the iterator may no longer be valid.
  const std::string vaultId = held->second.vaultId;
  Json answer = co_await api_->itemVersions(itemId);
  auto vault = vaults_.find(vaultId);
  if (vault == vaults_.end() || !answer.contains("versions") || !answer["versions"].is_array()) co_return out;
  for (const auto& v : answer["versions"]) {
    // Only the vault's present key is held here, so versions sealed under another key version are
    // skipped, as are those that name none, which read as -1.
    if (!v.is_object() || v.value("keyVersion", std::int64_t{-1}) != vault->second.keyVersion) continue;
    try {
      Json raw = openJson(vault->second.key, v.at("encDetails"), "item:" + itemId + ":details", vault->second.keyVersion);
      raw["id"] = itemId;
      out.push_back({v.value("revision", std::int64_t{0}), item_model::normalizeItem(raw), v.value("createdAt", std::string()),
                     v.value("createdBy", std::string())});
      wipeJson(raw);
    } catch (const std::exception&) {
      // A version that does not decrypt is left out.
    }
  }
  co_return out;
}

}  // namespace zqr::client
