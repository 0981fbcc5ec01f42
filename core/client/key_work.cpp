// Key work: handing vault keys to people waiting for them (after checking the administrator's
// signature on their public keys) and replacing a vault's key after someone lost access. The
// service refuses a rotation whose starting key version, items or membership moved on, so a
// rotation is all or nothing: one cut short by a crash or a lost answer is simply found again
// in the next key-work list, or is seen as done at the next vault list load.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <set>

#include "api/api_error.hpp"
#include "client/item_model.hpp"
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "runtime/log.hpp"
#include "runtime/tasks.hpp"

namespace zqr::client {
namespace {

constexpr int kRotationAttempts = 4;
constexpr const char* kUnverifiedMembers =
    "Couldn’t verify the keys of everyone in this vault, so its key wasn’t replaced. Ask an administrator to "
    "check the People list.";
constexpr const char* kKeptChanging = "Couldn’t replace this vault’s key because it kept changing. Try again.";

// Collects the strings in the array under `key`; entries of another type are skipped, and a
// missing or mistyped list reads as empty. {"rotate": ["a", 7]} gives just "a".
std::vector<std::string> idList(const Json& answer, const char* key) {
  std::vector<std::string> out;
  if (!answer.is_object()) return out;
  auto it = answer.find(key);
  if (it == answer.end() || !it->is_array()) return out;
  for (const auto& id : *it)
    if (id.is_string()) out.push_back(id.get<std::string>());
  return out;
}

// The result refers into `answer`, or to one shared empty array, so `answer` must outlive it: a
// temporary must not be passed in.
const Json& listOf(const Json& answer, const char* key) {
  static const Json empty = Json::array();
  if (!answer.is_object()) return empty;
  auto it = answer.find(key);
  return it != answer.end() && it->is_array() ? *it : empty;
}

std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t number(const Json& j, const char* key, std::int64_t fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Turns a request with a result into a task without one, the form rotateOnce hands to runLimited.
// `out` is written after the wait, so it must still exist then.
Task<void> storeInto(Task<Json> request, Json& out) { out = co_await std::move(request); }

}  // namespace

// Lets one run of key work go at a time. A caller that arrives during a run waits for it and then
// does a full run of its own; it does not share the first one's result.
Task<void> VaultClient::processKeyWork() {
  auto self = shared_from_this();
  // A loop, because several callers can wake from the same event and the first to resume sets
  // working_ again. The local pointer keeps the event alive after workDone_ has been moved from.
  while (working_) {
    auto done = workDone_;
    co_await done->wait();
  }
  working_ = true;
  workDone_ = std::make_shared<runtime::Event>(ex_);
  if (onKeyWork) onKeyWork(true);
  std::exception_ptr failure;
  try {
    co_await runKeyWork();
  } catch (...) {
    // Held back so that the state is reset, waiters are woken and onKeyWork hears of the end
    // before the failure reaches the caller.
    failure = std::current_exception();
  }
  working_ = false;
  auto done = std::move(workDone_);
  done->set();
  if (onKeyWork) onKeyWork(false);
  if (failure) std::rethrow_exception(failure);
}

Task<void> VaultClient::runKeyWork() {
  auto self = shared_from_this();
  requireKeys();
  lastWork_ = std::chrono::steady_clock::now();
  if (recoveryWorkHook) {
    try {
      co_await recoveryWorkHook(self);
    } catch (...) {
      runtime::logWarning("Recovery key work failed");
    }
  }
  // Who vouches for whom is read afresh: administrators and their role statements change.
  try {
    co_await refreshTrust();
  } catch (...) {
    runtime::logWarning("Could not read the organisation's keys");
  }
  if (!keys_) co_return;
  Json work = co_await api_->keyWork();
  const auto rotate = idList(work, "rotate");
  const auto share = idList(work, "share");
  bool unknown = false;
  for (const auto* list : {&rotate, &share})
    for (const auto& id : *list) unknown = unknown || !vaults_.count(id);
  if (unknown) co_await loadVaults();
  for (const auto& id : rotate) co_await rotateVault(id);
  const std::set<std::string> rotated(rotate.begin(), rotate.end());
  for (const auto& id : share)
    if (!rotated.count(id)) co_await shareWaitingKeys(id);
  if (isAdmin()) {
    // Shared vaults whose keys went out before senders signed them get a new, signed key.
    std::vector<std::string> unsigned_;
    for (const auto& [id, v] : vaults_)
      if (v.legacyKey && v.kind == "shared" && (v.perms & 128) != 0 && !rotated.count(id)) unsigned_.push_back(id);
    for (const auto& id : unsigned_) {
      try {
        co_await rotateVault(id);
      } catch (const std::exception&) {
        runtime::logWarning("Could not replace an unsigned vault key");
      }
      if (!keys_) co_return;
    }
  }
  lastWork_ = std::chrono::steady_clock::now();
  co_await loadVaults();
}

std::optional<Bytes> VaultClient::boxKeyFor(const Json& member, const std::string& teamId) const {
  if (!keys_ || !member.is_object()) return std::nullopt;
  const std::string account = text(member, "accountId");
  if (!account.empty() && account == accountId()) return keys_->boxPk;
  // The service's word on who signed is not taken: the keys must chain to a pinned key.
  auto keys = vouchedKeys(member, teamId);
  if (!keys) {
    runtime::logWarning("Public keys failed verification for " + account);
    return std::nullopt;
  }
  try {
    Bytes key = crypto::fromBase64(keys->box);
    if (key.size() != 32) return std::nullopt;  // not a box key: nothing can be sealed to it
    return key;
  } catch (...) {
    return std::nullopt;
  }
}

Json VaultClient::sealVaultKey(const std::string& vaultId, std::int64_t keyVersion, const std::string& accountId,
                               const Bytes& box, ByteView vaultKey) const {
  const std::string wrapped = crypto::sealTo(box, vaultKey);
  return {{"accountId", accountId}, {"wrappedKey", wrapped}, {"wrapSig", signWrap(vaultId, keyVersion, box, wrapped)}};
}

void VaultClient::warnUnverified(const Json& person) {
  const std::string id = text(person, "accountId");
  std::string name = id;
  auto d = directory_.find(id);
  // Someone nobody confirmed yet is simply waiting; a confirmed person whose keys fail is news.
  const bool confirmed = !text(person, "keySig").empty() || (d != directory_.end() && text(d->second, "status") == "active");
  if (!confirmed) return;
  if (d != directory_.end()) {
    name = text(d->second, "name");
    if (name.empty()) name = text(d->second, "email");
    if (name.empty()) name = id;
  }
  warnTrust("member", id, name,
            "Public keys failed verification for " + name +
                ", so they got no vault keys. Ask an administrator to compare their fingerprint and confirm them.");
}

Task<void> VaultClient::shareWaitingKeys(std::string vaultId) {
  auto self = shared_from_this();
  if (!keys_ || !vaults_.count(vaultId)) co_return;
  Json answer = co_await api_->vaultMembers(vaultId);
  auto held = vaults_.find(vaultId);
  if (!keys_ || held == vaults_.end()) co_return;
  // A different version means a rotation is under way; the next key-work run comes back.
  if (number(answer, "keyVersion", -1) != held->second.keyVersion) co_return;
  const std::string teamId = text(answer, "teamId");
  Json keys = Json::array();
  for (const auto& person : listOf(answer, "pending")) {
    auto box = boxKeyFor(person, teamId);
    if (!box) {
      warnUnverified(person);
      continue;
    }
    keys.push_back(sealVaultKey(vaultId, held->second.keyVersion, text(person, "accountId"), *box, held->second.key));
  }
  if (keys.empty()) co_return;
  Json body = Json::object();
  body["keyVersion"] = held->second.keyVersion;
  body["keys"] = std::move(keys);
  co_await api_->addVaultKeys(vaultId, std::move(body));
}

// Repeats only while rotateOnce returns false; an exception from it leaves at once. rotateOnce
// takes the id by reference, which holds because this coroutine owns the string and waits for each
// attempt.
Task<void> VaultClient::rotateVault(std::string vaultId) {
  auto self = shared_from_this();
  for (int attempt = 0; attempt < kRotationAttempts; ++attempt) {
    if (co_await rotateOnce(vaultId)) co_return;
  }
  throw std::runtime_error(kKeptChanging);
}

// One rotation attempt: true when finished (or nothing to do), false when the vault moved on
// meanwhile and another attempt should start.
Task<bool> VaultClient::rotateOnce(const std::string& vaultId) {
  auto self = shared_from_this();
  if (!keys_ || !vaults_.count(vaultId)) co_return true;
  Json members;
  Json itemAnswer;
  std::vector<runtime::Task> fetches;
  fetches.push_back([&] { return storeInto(api_->vaultMembers(vaultId), members); });
  fetches.push_back([&] { return storeInto(api_->vaultItems(vaultId, 0), itemAnswer); });
  co_await runtime::runLimited(std::move(fetches), 2);
  const Json records = listOf(itemAnswer, "items");
  auto held = vaults_.find(vaultId);
  if (!keys_ || held == vaults_.end()) co_return true;
  const Vault& old = held->second;
  if (number(members, "keyVersion", -1) != old.keyVersion) {
    co_await loadVaults();
    co_return false;
  }

  Vault next;
  next.id = old.id;
  next.key = crypto::newSymmetricKey();
  next.keyVersion = old.keyVersion + 1;

  Json items = Json::array();
  for (const auto& record : records) {
    if (!record.is_object() || !record.contains("encDetails") || record["encDetails"].is_null()) continue;
    if (record.value("deleted", false)) continue;
    const std::string id = text(record, "id");
    Json raw = openJson(old.key, record["encDetails"], "item:" + id + ":details",
                        number(record, "keyVersion", old.keyVersion));  // a failure ends the rotation
    raw["id"] = id;
    Json item = item_model::normalizeItem(raw);
    wipeJson(raw);
    Json sealed = encryptItem(item, next);
    wipeJson(item);
    // The revision read lets the service refuse ("items_changed") when someone edited the item
    // meanwhile, instead of storing this older content over the edit.
    items.push_back({{"id", id},
                     {"encOverview", sealed["encOverview"]},
                     {"encDetails", sealed["encDetails"]},
                     {"revision", number(record, "revision", 0)}});
  }

  const std::string teamId = text(members, "teamId");
  Json sealedKeys = Json::array();
  for (const auto& person : listOf(members, "members")) {
    auto box = boxKeyFor(person, teamId);
    if (!box) {
      warnUnverified(person);
      throw std::runtime_error(kUnverifiedMembers);
    }
    sealedKeys.push_back(sealVaultKey(vaultId, next.keyVersion, text(person, "accountId"), *box, next.key));
  }
  for (const auto& person : listOf(members, "pending")) {
    auto box = boxKeyFor(person, teamId);
    if (!box) {
      warnUnverified(person);
      continue;
    }
    sealedKeys.push_back(sealVaultKey(vaultId, next.keyVersion, text(person, "accountId"), *box, next.key));
  }

  Json body = Json::object();
  body["fromKeyVersion"] = old.keyVersion;
  body["encMeta"] = sealJson(next.key, Json{{"name", old.name}, {"description", old.description}}, "vault:" + vaultId,
                             next.keyVersion);
  body["items"] = std::move(items);
  if (itemAnswer.is_object() && itemAnswer.contains("revision") && itemAnswer["revision"].is_number_integer())
    body["revision"] = itemAnswer["revision"];
  body["members"] = std::move(sealedKeys);
  bool moved = false;
  try {
    co_await api_->rotateVault(vaultId, std::move(body));
  } catch (const api::ApiError& e) {
    if (e.code != "items_changed" && e.code != "members_changed" && e.code != "stale_key") throw;
    moved = true;
  }
  if (moved) {
    co_await loadVaults();
    co_return false;
  }
  held = vaults_.find(vaultId);
  if (!keys_ || held == vaults_.end()) co_return true;
  held->second.key = std::move(next.key);
  held->second.keyVersion = next.keyVersion;
  metaSeen_.erase(vaultId);
  co_await syncVault(vaultId, true);
  co_return true;
}

}  // namespace zqr::client
