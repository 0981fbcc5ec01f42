// The offline replica: what the service last sent for an account, kept on the device exactly as
// encrypted as the service keeps it, and the unlock, reading and catching up it allows while the
// service cannot be reached.
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string_view>

#include "api/api_error.hpp"
#include "client/item_model.hpp"
#include "client/item_records.hpp"
#include "client/policies.hpp"
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"
#include "crypto/unicode_text.hpp"
#include "runtime/log.hpp"
#include "runtime/worker.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

// Bumped when the layout changes; a replica of another format is not read (the next load
// writes a fresh one).
constexpr int kReplicaFormat = 1;
// A client that can fall back to its replica waits this long for the service's first answer
// rather than the usual minute.
constexpr int kOfflineProbeMs = 3000;
// Records opened per batch, as in a sync.
constexpr std::size_t kOpenBatch = 1024;

std::string replicaFile(const std::string& accountId) { return "replica-" + accountId + ".json"; }

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// No answer, no answer in time, or the service saying it is unavailable: the cases in which the
// replica may stand in. Every other answer is the service's word and stands.
bool unreachable(const api::ApiError& e) {
  return (e.status == 0 && (e.code == "network" || e.code == "timeout")) || e.status == 503;
}

// The replica's first line: everything but the item records.
Json replicaHead(std::string_view text) {
  return Json::parse(text.substr(0, text.find('\n')), nullptr, false);
}

// The vault lines after it: {"vaultId": ..., "items": [...]}, each with its vault id (JSON's own
// text never holds a raw line break, so lines split it exactly).
std::vector<std::pair<std::string, std::string_view>> vaultLines(std::string_view text) {
  static constexpr std::string_view kStart = "{\"vaultId\":\"";
  std::vector<std::pair<std::string, std::string_view>> lines;
  std::size_t at = text.find('\n');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    const std::size_t begin = at + 1;
    at = text.find('\n', begin);
    std::string_view line = text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin);
    if (!line.starts_with(kStart)) continue;
    const std::size_t idEnd = line.find('"', kStart.size());
    if (idEnd == std::string_view::npos) continue;
    lines.emplace_back(std::string(line.substr(kStart.size(), idEnd - kStart.size())), line);
  }
  return lines;
}

void forEachVaultLine(std::string_view text, const std::function<void(std::string, std::string&&)>& each) {
  for (auto& [vaultId, line] : vaultLines(text)) each(std::move(vaultId), std::string(line));
}

// Keeps a listing record in `held` (by item id) as the replica keeps it, or drops a deletion.
void keepRecordIn(std::map<std::string, std::string>& held, const Json& record) {
  auto id = record.find("id");
  if (id == record.end() || !id->is_string()) return;
  auto details = record.find("encDetails");
  auto deleted = record.find("deleted");
  bool gone = details == record.end() || details->is_null() ||
              (deleted != record.end() && deleted->is_boolean() && deleted->get<bool>());
  if (gone) {
    held.erase(id->get<std::string>());
    return;
  }
  held[id->get<std::string>()] = keptRecordText(record);
}

std::string metaCipherOf(const Json& record) {
  auto meta = record.find("encMeta");
  if (meta == record.end() || !meta->is_object()) return {};
  auto c = meta->find("c");
  return c != meta->end() && c->is_string() ? c->get<std::string>() : std::string();
}

std::string textOf(const Json& j, const char* key) {
  auto it = j.is_object() ? j.find(key) : j.end();
  return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool travelOn(const Json& me) {
  auto team = me.is_object() ? me.find("team") : me.end();
  if (!me.is_object() || team == me.end() || !team->is_object()) return false;
  auto travel = team->find("travel");
  return travel != team->end() && travel->is_boolean() && travel->get<bool>();
}

bool travelSafe(const Json& record) {
  auto it = record.find("travelSafe");
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

bool VaultClient::hasReplica(const std::string& accountId) {
  return !accountId.empty() && opts_.store->readFile(replicaFile(accountId)).has_value();
}

void VaultClient::removeReplica(const std::string& accountId) {
  if (!accountId.empty()) opts_.store->removeFile(replicaFile(accountId));
}

void VaultClient::dropReplicaForEmail(const std::string& email) {
  const auto wanted = crypto::normaliseEmail(email);
  for (const auto& account : accounts()) {
    if (crypto::normaliseEmail(account.email).view() == wanted.view()) removeReplica(account.accountId);
  }
}

void VaultClient::keepItemRecord(const std::string& vaultId, const Json& record) {
  keepRecordIn(replica_.items[vaultId], record);
}

void VaultClient::saveReplica() {
  if (!keys_ || !me_.is_object() || !replica_.signIn.is_object()) return;
  const std::string id = accountId();
  if (id.empty()) return;
  // The organisation can keep its vaults off devices: then the replica goes at this load.
  if (!policyFlag(me_, "allowOffline")) {
    removeReplica(id);
    return;
  }
  Json head = Json::object();
  head["format"] = kReplicaFormat;
  head["accountId"] = id;
  // Offline, nothing new came from the service: the time of the last sync stays.
  head["savedAt"] = offline_ ? lastSync_ : nowMs();
  head["pending"] = pending_;
  head["signIn"] = replica_.signIn;
  head["me"] = me_;
  head["prefs"] = replica_.prefs;
  Json cursors = Json::object();
  for (const auto& [vaultId, vault] : vaults_) cursors[vaultId] = vault.revision;
  head["cursors"] = std::move(cursors);
  Json vaults = Json::array();
  for (const auto& [vaultId, record] : replica_.vaults)
    if (vaults_.count(vaultId)) vaults.push_back(record);
  head["vaults"] = std::move(vaults);
  // One line for the account, then one line per vault, {"vaultId", "items"}, read like a sync's
  // listing. The item records are kept as the text they were read as; only the frame is built.
  std::string out = head.dump();
  for (const auto& [vaultId, records] : replica_.items) {
    if (!vaults_.count(vaultId)) continue;
    out += "\n{\"vaultId\":";
    out += Json(vaultId).dump();
    out += ",\"items\":[";
    bool first = true;
    for (const auto& [itemId, text] : records) {
      if (!first) out += ',';
      first = false;
      out += text;
    }
    out += "]}";
  }
  out += '\n';
  try {
    opts_.store->writeFile(replicaFile(id), out);
    lastSync_ = head["savedAt"].get<std::int64_t>();
  } catch (const StoreError& e) {
    runtime::logWarning(std::string("Could not keep the vaults for offline use: ") + e.what());
  }
}

// ---- The replica read ahead of an online unlock

struct VaultClient::ReplicaAhead {
  std::string accountId;
  Json privBundle;                       // the key set the replica's vault keys were opened with
  std::map<std::string, Json> records;   // vault records as the replica keeps them
  std::map<std::string, Vault> vaults;   // opened: id, key, key version and cursor
  std::unordered_map<std::string, ItemEntry> items;
  std::map<std::string, std::map<std::string, std::string>> texts;  // kept records, as in the replica
  ~ReplicaAhead() {
    for (auto& [id, entry] : items) wipeJson(entry.item);
  }
};

void VaultClient::readReplicaAhead(const SecretBytes& auk, const Json& kdf, const Json& srpSalt) {
  auto text = std::move(replicaText_);
  replicaText_.reset();
  dropReplicaAhead();
  if (!text) return;
  Json head = replicaHead(*text);
  // Other salts or parameters: the password changed elsewhere, and these keys cannot open it.
  if (!head.is_object() || head.value("format", 0) != kReplicaFormat || !head.contains("signIn") ||
      !head["signIn"].is_object() || head["signIn"].value("kdf", Json()) != kdf ||
      head["signIn"].value("srpSalt", Json()) != srpSalt) {
    return;
  }
  auto self = shared_from_this();
  auto ahead = std::make_shared<ReplicaAhead>();
  auto key = std::make_shared<SecretBytes>(auk.begin(), auk.end());
  ahead_ = ahead;
  aheadRun_ = runtime::Shared<std::shared_ptr<ReplicaAhead>>::start(
      ex_, [self, ahead, text, key]() { return self->openReplicaAhead(ahead, text, key); });
}

Task<std::shared_ptr<VaultClient::ReplicaAhead>> VaultClient::openReplicaAhead(std::shared_ptr<ReplicaAhead> ahead,
                                                                                std::shared_ptr<const std::string> text,
                                                                                std::shared_ptr<SecretBytes> auk) {
  auto self = shared_from_this();
  Json head = replicaHead(*text);
  ahead->accountId = textOf(head, "accountId");
  std::optional<crypto::KeySet> keys;
  try {
    ahead->privBundle = head.at("me").at("keys").at("privBundle");
    keys = crypto::unwrapKeySet(*auk, ahead->accountId, crypto::envelopeFromJson(ahead->privBundle));
  } catch (const std::exception&) {
    co_return nullptr;  // the service's answer decides, as without a replica
  }
  crypto::wipeMemory(auk->data(), auk->size());
  const Json cursors = head.value("cursors", Json::object());
  if (head.contains("vaults") && head["vaults"].is_array()) {
    for (auto& record : head["vaults"]) {
      if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) continue;
      Vault vault;
      vault.id = record["id"].get<std::string>();
      auto version = record.find("keyVersion");
      vault.keyVersion = version != record.end() && version->is_number_integer() ? version->get<std::int64_t>() : 1;
      auto cursor = cursors.find(vault.id);
      vault.revision = cursor != cursors.end() && cursor->is_number_integer() ? cursor->get<std::int64_t>() : 0;
      try {
        vault.key = openVaultKey(record.at("wrappedKey").get<std::string>(), *keys);
      } catch (const std::exception&) {
        continue;  // fetched whole by the first load
      }
      const std::string id = vault.id;
      ahead->vaults.emplace(id, std::move(vault));
      ahead->records.emplace(id, std::move(record));
    }
  }
  keys.reset();
  for (auto& [vaultId, line] : vaultLines(*text)) {
    auto vault = ahead->vaults.find(vaultId);
    if (vault == ahead->vaults.end()) continue;
    auto& kept = ahead->texts[vaultId];
    ItemListingReader reader{std::string(line)};
    std::vector<Json> records;
    while (reader.next(kOpenBatch, records)) {
      applyRecords(vault->second, records, ahead->items, kept);
      // Between batches the sign-in's answers are taken in, so its next request leaves at once.
      co_await asio::post(ex_, asio::use_awaitable);
      if (ahead_ != ahead) co_return nullptr;  // locked, or the sign-in went another way
    }
  }
  co_return ahead;
}

void VaultClient::dropReplicaAhead() {
  ahead_.reset();
  aheadRun_ = {};
}

Task<bool> VaultClient::takeReplicaAhead() {
  auto self = shared_from_this();
  auto run = std::move(aheadRun_);
  aheadRun_ = {};
  std::shared_ptr<ReplicaAhead> ahead;
  try {
    ahead = co_await run.wait();
  } catch (...) {
  }
  const bool current = ahead && ahead_ == ahead;
  ahead_.reset();
  // Taken only by the account it was read for, under the key set the service holds now, and
  // while the organisation still lets its vaults stay on the device.
  if (!current || !keys_ || ahead->accountId != accountId() || !me_.is_object() || !me_.contains("keys") ||
      !me_["keys"].is_object() || me_["keys"].value("privBundle", Json()) != ahead->privBundle ||
      !policyFlag(me_, "allowOffline")) {
    co_return false;
  }
  const bool travel = travelOn(me_);
  std::set<std::string> took;
  for (auto& [id, staged] : ahead->vaults) {
    const Json& record = ahead->records[id];
    if (travel && !travelSafe(record)) continue;
    auto held = vaults_.find(id);
    if (held != vaults_.end()) {
      // Opened from this very list for the preferences (the primary vault), nothing synced yet:
      // it takes the replica's items and cursor when it is under the same key.
      const bool empty = std::none_of(items_.begin(), items_.end(), [&vaultId = id](const auto& e) { return e.second.vaultId == vaultId; });
      if (held->second.revision != 0 || held->second.keyVersion != staged.keyVersion || !empty ||
          !crypto::constantTimeEqual(held->second.key, staged.key)) {
        continue;
      }
      held->second.revision = staged.revision;
    } else {
      // Opened again with the trust this sign-in prepared: a key from someone no longer trusted
      // stays out, and the vault list treats the vault as new.
      std::optional<Vault> opened;
      try {
        opened = decryptVault(record, nullptr);
      } catch (const std::exception&) {
        continue;
      }
      if (!crypto::constantTimeEqual(opened->key, staged.key)) continue;
      opened->revision = staged.revision;
      metaSeen_[id] = metaCipherOf(record);
      vaults_[id] = std::move(*opened);
    }
    replica_.vaults[id] = record;
    replica_.items[id] = std::move(ahead->texts[id]);
    took.insert(id);
  }
  for (auto& [itemId, entry] : ahead->items) {
    if (!took.count(entry.vaultId) || items_.count(itemId)) continue;
    items_.emplace(itemId, std::move(entry));
  }
  co_return !took.empty();
}

Task<void> VaultClient::unlockWithReplica(RememberedAccount account, SecretString password, std::string idpTicket) {
  auto self = shared_from_this();
  auto text = opts_.store->readFile(replicaFile(account.accountId));
  if (!text) co_return co_await unlockOnline(std::move(account), std::move(password), std::move(idpTicket));
  // Changes made offline before the last lock are sent as soon as this unlock reaches the service.
  {
    Json saved = replicaHead(*text);
    pending_.clear();
    if (saved.is_object() && saved.value("accountId", std::string()) == account.accountId && saved.contains("pending") &&
        saved["pending"].is_array()) {
      for (auto& write : saved["pending"])
        if (write.is_object()) pending_.push_back(std::move(write));
    }
  }
  // With no offline changes waiting, the replica's items can be opened while the service is asked
  // (with some waiting, the service's versions of those items must be fetched, not the replica's).
  auto kept = std::make_shared<const std::string>(std::move(*text));
  if (pending_.empty()) replicaText_ = kept;
  struct Forget {
    std::shared_ptr<const std::string>& text;
    ~Forget() { text.reset(); }
  } forget{replicaText_};
  if (!idpTicket.empty()) {
    co_await unlockOnline(std::move(account), std::move(password), std::move(idpTicket));
    if (!pending_.empty()) co_await sendPending();
    co_return;
  }

  std::exception_ptr failure;
  bool fallBack = false;
  signInTimeoutMs_ = kOfflineProbeMs;
  try {
    co_await unlockOnline(account, password, idpTicket);
  } catch (const api::ApiError& e) {
    failure = std::current_exception();
    fallBack = unreachable(e);
  } catch (...) {
    failure = std::current_exception();
  }
  signInTimeoutMs_ = 60000;
  if (!failure) {
    if (!pending_.empty()) {
      co_await sendPending();
      if (keys_) co_await loadVaults();
    }
    co_return;
  }
  if (!fallBack) pending_.clear();
  if (!fallBack) std::rethrow_exception(failure);
  // Whatever the interrupted sign-in had reached goes; the replica starts from nothing.
  api_->session.reset();
  wipeSecrets();
  if (!co_await unlockOffline(account, password, *kept)) std::rethrow_exception(failure);
}

Task<bool> VaultClient::unlockOffline(const RememberedAccount& account, const SecretString& password,
                                      const std::string& text) {
  auto self = shared_from_this();
  crypto::initSodium();
  Json replica = replicaHead(text);
  if (!replica.is_object() || replica.value("format", 0) != kReplicaFormat ||
      textOf(replica, "accountId") != account.accountId || !replica.contains("me") ||
      !replica["signIn"].is_object()) {
    co_return false;
  }
  if (!policyFlag(replica["me"], "allowOffline")) {
    removeReplica(account.accountId);
    co_return false;
  }
  auto secret = crypto::parseAccountKey(account.accountKey);
  const std::string email(crypto::trimWhitespace(account.email));
  auto kdf = crypto::kdfFromJson(replica["signIn"].at("kdf"));
  auto srpSalt = crypto::fromBase64(replica["signIn"].at("srpSalt").get<std::string>());
  auto job = [password = SecretString(password), secret = SecretBytes(secret.begin(), secret.end()), email,
              kdfSalt = kdf.salt, srpSalt, opslimit = kdf.opslimit, memlimit = kdf.memlimit] {
    return crypto::deriveAccountSecrets(password, secret, email, kdfSalt, srpSalt, opslimit, memlimit);
  };
  auto secrets = co_await runtime::offCoreThread(job);
  if (keys_) co_return true;  // unlocked some other way meanwhile

  Json me = std::move(replica["me"]);
  std::vector<Json> pending;
  if (replica.contains("pending") && replica["pending"].is_array()) {
    for (auto& write : replica["pending"])
      if (write.is_object()) pending.push_back(std::move(write));
  }
  std::optional<crypto::KeySet> keys;
  try {
    keys = crypto::unwrapKeySet(secrets.auk, account.accountId, crypto::envelopeFromJson(me.at("keys").at("privBundle")));
  } catch (const std::exception&) {
    // The same answer the service gives: the replica never tells which of the three was wrong.
    throw api::ApiError(401, "bad_credentials",
                        "The email address, master password or account key isn’t right. Check them and try again.");
  }
  keys_ = std::move(keys);
  setMe(std::move(me));
  closed_ = false;
  replica_.signIn = replica["signIn"];
  replica_.prefs = replica.value("prefs", Json());
  const Json cursors = replica.value("cursors", Json::object());
  const bool travel = travelOn(me_);
  for (auto& record : replica["vaults"]) {
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) continue;
    if (travel && !travelSafe(record)) continue;
    const std::string id = record["id"].get<std::string>();
    Vault vault = decryptVault(record, nullptr);
    vault.revision = cursors.value(id, std::int64_t{0});
    const auto& meta = record["encMeta"];
    metaSeen_[id] = meta.is_object() && meta.contains("c") && meta["c"].is_string() ? meta["c"].get<std::string>() : "";
    vaults_[id] = std::move(vault);
    replica_.vaults[id] = std::move(record);
  }
  forEachVaultLine(text, [&](std::string vaultId, std::string&& line) {
    auto vault = vaults_.find(vaultId);
    if (vault == vaults_.end()) return;
    forEachItemBatch(std::move(line), kOpenBatch, [&](std::vector<Json>& records) {
      applyRecords(vault->second, records);
    });
  });
  try {
    co_await loadPrefs(replica_.prefs);
  } catch (...) {
  }
  pending_ = std::move(pending);
  offline_ = true;
  api_->offline = true;
  lastSync_ = replica.value("savedAt", std::int64_t{0});
  offlineProof_ = std::move(secrets.srpX);
  offlineEmail_ = email;
  emit();
  connect();
  co_return true;
}

void VaultClient::endOffline(bool deviceUnknown) {
  const std::string id = accountId();
  if (deviceUnknown) removeReplica(id);
  closed_ = true;
  pollTimer_.cancel();
  offline_ = false;
  offlineProof_.reset();
  wipeSecrets();
  emit();
  if (api_->onSessionLost) api_->onSessionLost();
}

Task<void> VaultClient::reconnect() {
  auto self = shared_from_this();
  if (!offline_ || !offlineProof_ || !keys_) co_return;
  const std::string email = offlineEmail_;
  Json answer;
  std::optional<crypto::SrpProof> proof;
  try {
    Json init = co_await api_->srpInit(email, kOfflineProbeMs);
    if (!offline_ || !keys_) co_return;
    // New salts mean the password changed elsewhere: the kept secret cannot prove this unlock.
    if (init.value("kdf", Json()) != replica_.signIn.value("kdf", Json()) ||
        init.value("srpSalt", Json()) != replica_.signIn.value("srpSalt", Json())) {
      endOffline(false);
      co_return;
    }
    auto start = crypto::srpStart();
    proof = crypto::srpClientProof(start, crypto::fromBase64(init.at("B").get<std::string>()), *offlineProof_);
    Json verify = {{"challengeId", init.at("challengeId")},
                   {"A", crypto::toBase64(start.A)},
                   {"M1", crypto::toBase64(proof->M1)},
                   {"device", useDeviceFor(email).toJson()}};
    answer = co_await api_->srpVerify(std::move(verify));
  } catch (const api::ApiError& e) {
    if (unreachable(e)) co_return;  // still offline: the next poll tries again
    if (offline_ && keys_) endOffline(false);
    co_return;
  }
  if (!offline_ || !keys_) co_return;
  bool proven = false;
  try {
    proven = crypto::srpCheckServer(*proof, crypto::fromBase64(textOf(answer, "M2")));
  } catch (const std::exception&) {
    proven = false;
  }
  if (!proven) {
    endOffline(false);
    co_return;
  }
  if (!answer.contains("session") || !answer["session"].is_object()) {
    // The service wants this device confirmed by e-mail again: it was removed from the account.
    endOffline(true);
    co_return;
  }
  auto session = api::Session::fromJson(answer["session"]);
  if (!session) {
    endOffline(false);
    co_return;
  }
  api_->session = std::move(*session);
  Json me;
  try {
    me = co_await api_->me();
  } catch (const api::ApiError& e) {
    if (!unreachable(e) && offline_ && keys_) endOffline(false);
    else api_->session.reset();  // gone again: the next poll starts over
    co_return;
  }
  if (!offline_ || !keys_) {
    api_->session.reset();  // locked meanwhile: the session is not kept past the lock
    co_return;
  }
  setMe(std::move(me));
  offline_ = false;
  api_->offline = false;
  offlineProof_.reset();
  emit();
  remember();
  ++loadingAll_;
  struct Done {
    int& count;
    ~Done() { --count; }
  } done{loadingAll_};
  co_await sendPending();
  if (!keys_) co_return;
  co_await loadVaults();
  if (!keys_) co_return;
  saveReplica();
}

// ---- Offline writes

namespace {

Json openDetails(const Vault& vault, const Json& record) {
  const std::string id = textOf(record, "id");
  Json raw = openJson(vault.key, record.at("encDetails"), "item:" + id + ":details",
                      record.value("keyVersion", vault.keyVersion));
  raw["id"] = id;
  return item_model::normalizeItem(std::move(raw));
}

// A waiting write sent once more with `item` encrypted under `vault`'s current key; the plain
// item is wiped.
Json resent(const VaultClient& client, const Json& write, Json& item, const Vault& vault, const std::string& mark) {
  Json next = write;
  next["record"] = client.encryptItem(item, vault);
  next["record"]["id"] = write.value("itemId", "");
  next["record"]["trashed"] = item.contains("trashed") && item["trashed"].is_number();
  wipeJson(item);
  next["idem"] = write.value("idem", "") + ":" + mark;
  return next;
}

}  // namespace

ItemEntry VaultClient::queueSave(const Vault& vault, Json record, std::optional<std::int64_t> baseRevision,
                                 std::optional<std::string> idem) {
  const std::string itemId = textOf(record, "id");
  auto held = items_.find(itemId);
  const bool create = held == items_.end() || held->second.vaultId != vault.id;
  const std::int64_t heldRevision = create ? 0 : held->second.revision;
  bool merged = false;
  // Later edits of an item not yet sent replace the waiting write: one request, the same base.
  for (auto& write : pending_) {
    if (write.value("op", "") == "save" && write.value("itemId", "") == itemId && write.value("vaultId", "") == vault.id) {
      write["record"] = record;
      merged = true;
      break;
    }
  }
  if (!merged) {
    Json write = Json::object();
    write["op"] = "save";
    write["vaultId"] = vault.id;
    write["itemId"] = itemId;
    write["idem"] = idem ? *idem : crypto::newIdempotencyKey();
    write["create"] = create;
    write["base"] = baseRevision.value_or(heldRevision);
    write["record"] = record;
    write["baseRecord"] = nullptr;
    if (!create) {
      auto& held = replica_.items[vault.id];
      if (auto it = held.find(itemId); it != held.end()) write["baseRecord"] = Json::parse(it->second, nullptr, false);
    }
    pending_.push_back(std::move(write));
  }
  // Shown at once, as the service would answer it, at the revision it is based on.
  Json local = std::move(record);
  local["vaultId"] = vault.id;
  local["revision"] = heldRevision;
  local["updatedBy"] = accountId();
  applyItem(local, vault);
  saveReplica();
  emit();
  auto it = items_.find(itemId);
  if (it == items_.end()) throw zqr::protocol::NotFoundError("Item not found");
  return it->second;
}

void VaultClient::queueDelete(const std::string& itemId, std::optional<std::string> idem) {
  auto held = items_.find(itemId);
  if (held == items_.end()) return;
  const std::string vaultId = held->second.vaultId;
  bool madeOffline = false;
  std::erase_if(pending_, [&](const Json& write) {
    if (write.value("op", "") != "save" || write.value("itemId", "") != itemId) return false;
    madeOffline = madeOffline || write.value("create", false);
    return true;
  });
  // An item made and deleted while offline never reaches the service.
  if (!madeOffline) {
    Json write = Json::object();
    write["op"] = "delete";
    write["vaultId"] = vaultId;
    write["itemId"] = itemId;
    write["idem"] = idem ? *idem : crypto::newIdempotencyKey();
    pending_.push_back(std::move(write));
  }
  wipeJson(held->second.item);
  items_.erase(held);
  replica_.items[vaultId].erase(itemId);
  saveReplica();
  emit();
}

void VaultClient::queuePrefs(Json sealed) {
  std::erase_if(pending_, [](const Json& write) { return write.value("op", "") == "prefs"; });
  Json write = Json::object();
  write["op"] = "prefs";
  write["record"] = std::move(sealed);
  pending_.push_back(std::move(write));
  saveReplica();
}

Task<void> VaultClient::sendPending() {
  auto self = shared_from_this();
  if (sending_ || offline_ || !api_->session) co_return;
  sending_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{sending_};
  while (!pending_.empty() && keys_ && !offline_) {
    Json write = pending_.front();
    bool finished = co_await sendOne(std::move(write));
    if (!keys_ || !finished) break;
    pending_.erase(pending_.begin());
    saveReplica();
    emit();
  }
}

Task<bool> VaultClient::sendOne(Json write) {
  auto self = shared_from_this();
  const std::string itemId = write.value("itemId", "");
  const std::string vaultId = write.value("vaultId", "");
  api::ReqOptions req;
  req.idem = write.value("idem", "");
  std::optional<api::ApiError> failure;
  try {
    if (write.value("op", "") == "prefs") {
      // The whole preferences record: the last one saved anywhere stands, as online.
      co_await api_->putPrefs(write["record"]);
      // An unlock that reached the service read its older preferences: these replace them.
      if (keys_) {
        replica_.prefs = Json{{"encBlob", write["record"]}};
        co_await loadPrefs(replica_.prefs);
      }
      co_return true;
    }
    if (write.value("op", "") == "delete") {
      co_await api_->deleteItem(itemId, req);
      if (auto it = items_.find(itemId); it != items_.end()) {
        wipeJson(it->second.item);
        items_.erase(it);
      }
      co_return true;
    }
    Json record = write["record"];
    Json stored;
    if (write.value("create", false)) {
      stored = co_await api_->createItem(vaultId, std::move(record), req);
    } else {
      record["revision"] = write.value("base", std::int64_t{0});
      stored = co_await api_->updateItem(itemId, std::move(record), req);
    }
    if (keys_) applyAndFind(stored, itemId);
    co_return true;
  } catch (const api::ApiError& e) {
    failure = e;
  }
  if (!keys_ || unreachable(*failure)) co_return false;
  const auto& e = *failure;
  if (e.status == 404 && write.value("op", "") == "delete") co_return true;  // already gone
  auto vault = vaults_.find(vaultId);
  const bool conflict = e.status == 409 && e.code == "conflict" && e.body.is_object() && e.body.contains("current") &&
                        e.body["current"].is_object();
  const Json current = conflict ? e.body["current"] : Json();
  // A key replaced meanwhile shows as "stale_key", or as a conflict whose newer version is under
  // the new key (the rotation wrote every item again).
  const bool stale = vault != vaults_.end() &&
                     (e.code == "stale_key" || (conflict && current.value("keyVersion", vault->second.keyVersion) !=
                                                                vault->second.keyVersion));
  const int attempts = write.value("attempts", 0);
  if (vault == vaults_.end() || (!conflict && !stale) || attempts >= 2 || write.value("op", "") != "save") {
    runtime::logWarning("An offline change could not be saved: " + e.code);
    co_return true;
  }
  // What the held key opens is opened before a reload replaces the key.
  Json mine;
  Json base;
  try {
    mine = openDetails(vault->second, write["record"]);
    const Json& from = write["baseRecord"];
    if (from.is_object() && from.value("keyVersion", std::int64_t{-1}) == vault->second.keyVersion)
      base = openDetails(vault->second, from);
  } catch (const std::exception&) {
    wipeJson(mine);
    runtime::logWarning("An offline change could not be merged");
    co_return true;
  }
  if (stale) {
    try {
      co_await loadVaults();
    } catch (...) {
    }
    vault = vaults_.find(vaultId);
    if (!keys_ || vault == vaults_.end()) {
      wipeJson(mine);
      wipeJson(base);
      co_return keys_.has_value();  // locked: kept for the next unlock; the vault gone: nothing to save into
    }
  }
  Json next;
  if (conflict) {
    // Changed on another device meanwhile: the three-way merge of the version the offline edit
    // started from, the edit and the newer one, sent once more on top of the newer one.
    Json merged;
    try {
      Json theirs = openDetails(vault->second, current);
      bool clashed = false;
      merged = item_model::mergeVersions(base.is_object() ? base : theirs, mine, theirs, clashed);
      wipeJson(theirs);
      if (clashed) runtime::logWarning("An offline change overlapped one made elsewhere; kept the offline one");
    } catch (const std::exception&) {
      wipeJson(mine);
      wipeJson(base);
      runtime::logWarning("An offline change could not be merged");
      co_return true;
    }
    wipeJson(mine);
    applyAndFind(current, itemId);
    next = resent(*this, write, merged, vault->second, "merged");
    next["base"] = current.value("revision", std::int64_t{0});
    next["baseRecord"] = current;
    next["create"] = false;
  } else {
    // Only the key moved: the edit under the new key, on the version now held (a conflict then
    // merges against the start version, carried under the new key too).
    next = resent(*this, write, mine, vault->second, "rekeyed");
    if (auto held = items_.find(itemId); held != items_.end() && held->second.vaultId == vaultId)
      next["base"] = held->second.revision;
    next["baseRecord"] = nullptr;
    if (base.is_object()) {
      Json sealed = encryptItem(base, vault->second);
      next["baseRecord"] = {{"id", itemId}, {"encDetails", sealed["encDetails"]}, {"keyVersion", sealed["keyVersion"]}};
    }
  }
  wipeJson(base);
  next["attempts"] = attempts + 1;
  co_return co_await sendOne(std::move(next));
}

}  // namespace zqr::client
