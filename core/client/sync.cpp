// Loading the vault list, syncing items from each vault's cursor, and polling.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <set>

#include "client/item_model.hpp"
#include "client/item_records.hpp"
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "runtime/log.hpp"
#include "runtime/split_work.hpp"
#include "runtime/tasks.hpp"

namespace zqr::client {
namespace {

constexpr std::size_t kParallelSyncs = 4;
constexpr auto kWorkInterval = std::chrono::milliseconds(5000);
constexpr auto kEscrowInterval = std::chrono::milliseconds(60000);
constexpr auto kTrustRereadInterval = std::chrono::milliseconds(30000);

std::optional<std::string> parentOf(const Json& record) {
  auto it = record.find("parentId");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string metaCipher(const Json& record) {
  auto meta = record.find("encMeta");
  if (meta == record.end() || !meta->is_object()) return {};
  auto c = meta->find("c");
  return c != meta->end() && c->is_string() ? c->get<std::string>() : std::string();
}

std::int64_t intField(const Json& j, const char* key, std::int64_t fallback = 0) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Optional members of service records are read leniently: absent, null or of another type, they
// take their fall-back, and never abort a sync or drop an item.
bool flagField(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string textField(const Json& j, const char* key, std::string fallback = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Vault VaultClient::decryptVault(const Json& record, const Vault* previous) {
  requireKeys();
  Vault v;
  v.id = record.at("id").get<std::string>();
  v.kind = textField(record, "kind", "private");
  v.isPrimary = flagField(record, "isPrimary");
  v.travelSafe = flagField(record, "travelSafe");
  v.keyVersion = intField(record, "keyVersion", 1);
  v.perms = static_cast<int>(intField(record, "perms", 0));
  v.parentId = parentOf(record);
  if (previous && previous->keyVersion == v.keyVersion) {
    v.key = previous->key;
    v.legacyKey = previous->legacyKey;
  } else {
    v.key = openVaultKey(record.at("wrappedKey").get<std::string>(), *keys_);
    auto origin = wrappedKeyOrigin(record, v.key);
    if (origin == KeyOrigin::untrusted) throw UntrustedKey();
    v.legacyKey = origin == KeyOrigin::legacy;
  }
  Json meta = openJson(v.key, record.at("encMeta"), "vault:" + v.id, v.keyVersion);
  v.name = textField(meta, "name");
  v.description = textField(meta, "description");
  wipeJson(meta);
  v.revision = previous ? previous->revision : 0;  // the cursor only moves in syncVault
  return v;
}

namespace {

// One listing record made ready for the item map: the decrypted entry, a deletion, or a record
// that did not open. Opening touches nothing shared, so records open on both cores.
struct OpenedRecord {
  enum class Kind { entry, removal, unreadable };
  Kind kind = Kind::unreadable;
  std::string id;
  ItemEntry entry;
};

OpenedRecord openRecord(const Json& record, const Vault& vault) {
  OpenedRecord out;
  auto id = record.find("id");
  if (id == record.end() || !id->is_string()) return out;
  out.id = id->get<std::string>();
  auto details = record.find("encDetails");
  if (flagField(record, "deleted") || details == record.end() || details->is_null()) {
    out.kind = OpenedRecord::Kind::removal;
    return out;
  }
  try {
    auto keyVersion = intField(record, "keyVersion", vault.keyVersion);
    // One decryption buffer per thread for every record: locking and unlocking a fresh buffer's
    // pages for each item cost more than decrypting it.
    thread_local SecretBytes plaintext;
    Json raw = openItemDetails(vault.key, *details, out.id, keyVersion, plaintext);
    raw["id"] = out.id;
    ItemEntry& entry = out.entry;
    // The members of `raw` move into the item rather than being copied and the copy wiped.
    entry.item = item_model::normalizeItem(std::move(raw));
    entry.vaultId = textField(record, "vaultId", vault.id);
    entry.revision = intField(record, "revision");
    entry.trashed = flagField(record, "trashed");
    entry.updatedAt = textField(record, "updatedAt");
    entry.updatedBy = textField(record, "updatedBy");
    if (entry.trashed) {
      const auto& own = entry.item["trashed"];
      if (!own.is_number()) {
        // The service's trash time stands in for an item that carries none of its own; with no
        // time at all the item is still in the trash, as of now.
        Json when = parseServiceTime(textField(record, "trashedAt", entry.updatedAt));
        entry.item["trashed"] = when.is_number() ? when : Json(nowMs());
      }
    } else {
      entry.item["trashed"] = nullptr;
    }
    out.kind = OpenedRecord::Kind::entry;
  } catch (const std::exception&) {
    wipeJson(out.entry.item);
    out.entry = ItemEntry();
  }
  return out;
}

// Records per batch of a listing: enough that the second core's share outweighs starting it.
constexpr std::size_t kOpenBatch = 1024;
constexpr std::size_t kSplitOpeningFrom = 128;
// Held items always come from `encDetails`; the overview each record also carries is never read.
const std::vector<std::string_view> kUnreadMembers = {"encOverview"};

// Puts an opened record into the held items (on the core thread, in the listing's order).
void place(std::unordered_map<std::string, ItemEntry>& items, OpenedRecord&& opened) {
  if (opened.kind == OpenedRecord::Kind::unreadable) {
    if (!opened.id.empty()) runtime::logWarning("Could not decrypt item " + opened.id);
    return;
  }
  auto it = items.find(opened.id);
  if (opened.kind == OpenedRecord::Kind::removal) {
    if (it != items.end()) {
      wipeJson(it->second.item);
      items.erase(it);
    }
    return;
  }
  if (it != items.end()) {
    wipeJson(it->second.item);
    it->second = std::move(opened.entry);
  } else {
    items.emplace(std::move(opened.id), std::move(opened.entry));
  }
}

}  // namespace

void VaultClient::applyItem(const Json& record, const Vault& vault) {
  place(items_, openRecord(record, vault));
  keepItemRecord(vault.id, record);
}

void VaultClient::applyRecords(const Vault& vault, std::vector<Json>& records) {
  applyRecords(vault, records, items_, replica_.items[vault.id]);
}

void VaultClient::applyRecords(const Vault& vault, std::vector<Json>& records,
                               std::unordered_map<std::string, ItemEntry>& into, std::map<std::string, std::string>& kept) {
  std::vector<OpenedRecord> opened(records.size());
  // The replica's text of each record is written on both cores too.
  std::vector<std::string> texts(records.size());
  runtime::splitAcrossCores(records.size(), kSplitOpeningFrom, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (!records[i].is_object()) continue;
      opened[i] = openRecord(records[i], vault);
      if (!opened[i].id.empty() && opened[i].kind != OpenedRecord::Kind::removal) texts[i] = keptRecordText(records[i]);
    }
  });
  // Applied in the listing's order on this thread: a later record of an item wins.
  for (std::size_t i = 0; i < opened.size(); ++i) {
    if (!opened[i].id.empty()) {
      if (opened[i].kind == OpenedRecord::Kind::removal) kept.erase(opened[i].id);
      else kept[opened[i].id] = std::move(texts[i]);
    }
    place(into, std::move(opened[i]));
  }
}

Task<void> VaultClient::syncOnce(std::string vaultId, bool full) {
  auto self = shared_from_this();
  auto vault = vaults_.find(vaultId);
  if (vault == vaults_.end()) co_return;
  std::int64_t cursor = full ? 0 : vault->second.revision;
  bool applied = false;
  std::exception_ptr failure;
  // The next page's request, sent while this page is opened, so the transfer and the work overlap.
  using PageText = std::optional<std::string>;
  runtime::Shared<std::shared_ptr<PageText>> ahead;
  try {
    // A large vault comes in pages (when the service pages): each page's records are applied and
    // the cursor moved before the next page is applied, so an interrupted sync resumes where it
    // stopped, and at most two pages' text are held at a time (one arriving, one being opened).
    for (bool more = true; more;) {
      PageText answer;
      if (ahead) {
        answer = std::move(*co_await ahead.wait());
        ahead = {};
      } else {
        answer = co_await api_->vaultItemsText(vaultId, cursor, opts_.syncPage, /*overviews=*/false);
      }
      if (!keys_) co_return;  // locked meanwhile
      vault = vaults_.find(vaultId);
      if (vault == vaults_.end()) break;
      if (full && !applied) {
        for (auto it = items_.begin(); it != items_.end();) {
          if (it->second.vaultId == vaultId) {
            wipeJson(it->second.item);
            it = items_.erase(it);
          } else {
            ++it;
          }
        }
        replica_.items.erase(vaultId);
      }
      applied = true;
      ListingEnd page;
      if (answer) {
        ItemListingReader reader(std::move(*answer), kUnreadMembers);
        page = reader.end();
        if (page.more && page.revision > cursor) {
          const std::int64_t from = page.revision;
          auto api = api_;
          const std::int64_t limit = opts_.syncPage;
          ahead = runtime::Shared<std::shared_ptr<PageText>>::start(
              ex_, [api, vaultId, from, limit]() -> Task<std::shared_ptr<PageText>> {
                co_return std::make_shared<PageText>(co_await api->vaultItemsText(vaultId, from, limit, false));
              });
          // Once round the loop, so the request is on its way before the opening starts.
          co_await asio::post(ex_, asio::use_awaitable);
          if (!keys_) co_return;
          vault = vaults_.find(vaultId);
          if (vault == vaults_.end()) break;
        }
        const Vault& target = vault->second;
        std::vector<Json> records;
        while (reader.next(kOpenBatch, records)) {
          applyRecords(target, records);
        }
      }
      vault->second.revision = std::max(vault->second.revision, page.revision);
      // A page that does not move the cursor forward cannot be continued from.
      more = page.more && page.revision > cursor;
      cursor = page.revision;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (applied) emit();
  if (failure) std::rethrow_exception(failure);
}

Task<void> VaultClient::syncVault(std::string vaultId, bool full) {
  auto self = shared_from_this();
  // Syncs of one vault run one after the other, in the order they were asked for.
  runtime::Shared<std::monostate> before;
  if (auto it = syncing_.find(vaultId); it != syncing_.end()) before = it->second;
  auto run = runtime::Shared<std::monostate>::start(ex_, [self, vaultId, full, before]() -> Task<std::monostate> {
    if (before) {
      try {
        co_await before.wait();
      } catch (...) {
      }
    }
    co_await self->syncOnce(vaultId, full);
    co_return std::monostate{};
  });
  syncing_[vaultId] = run;
  std::exception_ptr failure;
  try {
    co_await run.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto it = syncing_.find(vaultId); it != syncing_.end() && it->second.sameRunAs(run)) syncing_.erase(it);
  if (failure) std::rethrow_exception(failure);
}

Task<void> VaultClient::loadVaults() {
  auto self = shared_from_this();
  requireKeys();
  const std::uint64_t listing = ++listingsStarted_;
  Json answer = co_await api_->vaults();
  if (!keys_) co_return;  // locked while waiting: touch nothing
  bool changed = false;

  if (me_.is_object() && me_.contains("team") && me_["team"].is_object()) {
    auto& team = me_["team"];
    bool roleMoved = answer.contains("role") && !answer["role"].is_null() && answer["role"] != team.value("role", Json());
    bool statusMoved =
        answer.contains("status") && !answer["status"].is_null() && answer["status"] != team.value("status", Json());
    if (roleMoved || statusMoved) {
      try {
        Json fresh = co_await api_->me();
        if (!keys_) co_return;
        if (fresh.is_object()) setMe(std::move(fresh));
      } catch (...) {
        // The old record stays.
      }
      changed = true;
    }
  }
  pendingWork_ = intField(answer, "work", 0);
  if (me_.is_object() && me_.contains("team") && me_["team"].is_object()) {
    auto& team = me_["team"];
    if (answer.contains("travel") && answer["travel"].is_boolean() && answer["travel"] != team.value("travel", Json())) {
      team["travel"] = answer["travel"];
      changed = true;
    }
  }
  auto now = std::chrono::steady_clock::now();
  if (flagField(answer, "escrow") && now - escrowTried_ > kEscrowInterval) {
    escrowTried_ = now;
    if (escrowHook) spawnBackground([self]() { return self->escrowHook(self); }, "Recovery setup failed");
  }

  const bool travel = me_.is_object() && me_.contains("team") && me_["team"].is_object() &&
                      flagField(me_["team"], "travel");
  // Keys from others are checked against the pinned keys, which must be known first.
  co_await prepareTrust(answer);
  if (!keys_) co_return;
  // What an unlock read ahead from the replica comes in now, with the trust it is checked against.
  if (aheadRun_ && co_await takeReplicaAhead()) changed = true;
  if (!keys_) co_return;
  std::set<std::string> listed;
  std::vector<runtime::Task> syncs;
  bool trustRefreshed = false;
  if (auto records = answer.find("vaults"); records != answer.end() && records->is_array()) {
    for (const auto& record : *records) {
      if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) continue;
      const auto id = record["id"].get<std::string>();
      // In Travel Mode only vaults safe for travel stay on the device, whatever the list holds.
      if (travel && !flagField(record, "travelSafe")) continue;
      listed.insert(id);
      auto& newest = listedIn_[id];
      newest = std::max(newest, listing);
      auto existing = vaults_.find(id);
      const Vault* previous = existing == vaults_.end() ? nullptr : &existing->second;
      auto seen = metaSeen_.find(id);
      // Key versions only go up: an answer older than a rotation this client finished meanwhile
      // (a load that was under way while it rotated) would put back the key the items left.
      if (previous && intField(record, "keyVersion", 1) < previous->keyVersion) continue;
      replica_.vaults[id] = record;
      if (previous && previous->keyVersion == intField(record, "keyVersion", 1) &&
          previous->revision >= intField(record, "revision", 0) &&
          previous->perms == static_cast<int>(intField(record, "perms", 0)) &&
          previous->travelSafe == flagField(record, "travelSafe") && previous->parentId == parentOf(record) &&
          previous->kind == textField(record, "kind", "private") && seen != metaSeen_.end() &&
          seen->second == metaCipher(record)) {
        continue;
      }
      bool isNew = previous == nullptr;
      bool keyMoved = previous && previous->keyVersion != intField(record, "keyVersion", 1);
      std::optional<Vault> opened;
      bool untrusted = false;
      try {
        opened = decryptVault(record, previous);  // any other failure fails the whole load
      } catch (const UntrustedKey&) {
        untrusted = true;
      }
      if (untrusted && !trustRefreshed && now - trustReadAt_ > kTrustRereadInterval) {
        // The sender may be an administrator promoted since the directory was read (asked again
        // at most twice a minute, so an untrusted key does not cost a directory read every poll).
        trustRefreshed = true;
        try {
          co_await refreshTrust(&answer);
        } catch (...) {
        }
        if (!keys_) co_return;
        existing = vaults_.find(id);
        previous = existing == vaults_.end() ? nullptr : &existing->second;
        untrusted = false;
        try {
          opened = decryptVault(record, previous);
        } catch (const UntrustedKey&) {
          untrusted = true;
        }
      }
      if (untrusted) {
        // A key from someone this device does not trust is never used: the vault keeps the key
        // it had (or stays away), whatever the service says.
        if (trustReady_)
          warnTrust("vaultKey", id, "",
                    "A vault key came from someone this device doesn’t trust, so it wasn’t used. Ask an "
                    "administrator to check the People list.");
        continue;
      }
      Vault next = std::move(*opened);
      std::int64_t cursor = next.revision;
      vaults_[id] = std::move(next);
      metaSeen_[id] = metaCipher(record);
      changed = true;
      if (isNew || keyMoved) {
        syncs.push_back([self, id]() { return self->syncVault(id, true); });
      } else if (intField(record, "revision", 0) > cursor) {
        syncs.push_back([self, id]() { return self->syncVault(id, false); });
      }
    }
  }

  co_await runtime::runLimited(std::move(syncs), kParallelSyncs);
  if (!keys_) co_return;

  std::vector<std::string> gone;
  for (const auto& entry : vaults_) {
    const std::string& id = entry.first;
    bool newerThanListing = false;
    if (auto made = madeAfterListing_.find(id); made != madeAfterListing_.end()) {
      newerThanListing = made->second >= listing;
      if (!newerThanListing) madeAfterListing_.erase(made);  // this listing knew of it
    }
    if (auto seen = listedIn_.find(id); seen != listedIn_.end() && seen->second > listing) continue;
    if (!listed.count(id) && !newerThanListing) gone.push_back(id);
  }
  for (const auto& id : gone) dropVault(id);
  changed = changed || !gone.empty();
  if (changed || vaults_.empty()) emit();
  if (changed && loadingAll_ == 0) saveReplica();

  if (pendingWork_ > 0 && !working_ && now - lastWork_ > kWorkInterval) {
    lastWork_ = now;  // also keeps the next loads from starting a second run before this one does
    spawnBackground([self]() { return self->processKeyWork(); }, "Key work failed");
  }
}

// ---- Polling

void VaultClient::connect() {
  closed_ = false;
  if (polling_) return;
  polling_ = true;
  auto self = shared_from_this();
  spawnBackground([self]() { return self->startPolling(); }, nullptr);
}

void VaultClient::spawnBackground(std::function<Task<void>()> work, const char* failure) {
  auto self = shared_from_this();
  if (background_++ == 0) backgroundIdle_ = std::make_shared<runtime::Event>(ex_);
  asio::co_spawn(
      ex_,
      [self, work = std::move(work), failure]() -> Task<void> {
        try {
          co_await work();
        } catch (...) {
          if (failure) runtime::logWarning(failure);
        }
        if (--self->background_ == 0) self->backgroundIdle_->set();
      },
      asio::detached);
}

Task<void> VaultClient::backgroundEnded() {
  auto self = shared_from_this();
  while (background_ > 0) {
    auto idle = backgroundIdle_;
    co_await idle->wait();
  }
}

Task<void> VaultClient::startPolling() {
  auto self = shared_from_this();
  auto visibleInterval = std::chrono::milliseconds(opts_.pollMs.value_or(1500));
  auto delay = visibleInterval;
  for (;;) {
    pollTimer_.expires_after(delay);
    // Cancelled either by lock (closed) or by becoming visible (poll at once).
    co_await pollTimer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (closed_ || (!api_->session && !offline_) || !keys_) break;
    bool hidden = !visible_;
    try {
      if (offline_) {
        co_await reconnect();
      } else {
        if (!pending_.empty()) co_await sendPending();
        co_await loadVaults();
      }
    } catch (...) {
      // A failed poll waits for the next one.
    }
    if (closed_) break;
    delay = hidden ? std::chrono::milliseconds(opts_.hiddenPollMs) : visibleInterval;
  }
  polling_ = false;
}

void VaultClient::setVisible(bool visible) {
  bool wasVisible = visible_;
  visible_ = visible;
  if (visible && !wasVisible && !closed_ && keys_ && polling_) pollTimer_.cancel();
}

}  // namespace zqr::client
