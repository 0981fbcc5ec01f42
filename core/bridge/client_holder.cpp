// Keeps the program's VaultClient and records, after each change it announces, which item entries
// and vaults moved, so the UI's reads and the list index only redo what changed.
#include "bridge/client_holder.hpp"

#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "client/store.hpp"
#include "protocol/errors.hpp"

namespace zqr::bridge {
namespace {
using nlohmann::json;

json vaultJson(const client::Vault& v) {
  // Everything but the key.
  return {{"id", v.id},
          {"kind", v.kind},
          {"isPrimary", v.isPrimary},
          {"name", v.name},
          {"description", v.description},
          {"travelSafe", v.travelSafe},
          {"keyVersion", v.keyVersion},
          {"revision", v.revision},
          {"perms", v.perms},
          {"parentId", v.parentId ? json(*v.parentId) : json(nullptr)}};
}
}  // namespace

json entryJson(const std::string& id, const client::ItemEntry& e) {
  return {{"id", id},           {"vaultId", e.vaultId},     {"revision", e.revision}, {"trashed", e.trashed},
          {"updatedAt", e.updatedAt}, {"updatedBy", e.updatedBy}, {"item", e.item}};
}

std::shared_ptr<client::VaultClient> unlockedClient(CoreSession& session) {
  auto c = holder(session).ptr();
  if (!c->unlocked()) throw zqr::protocol::LockedError();
  return c;
}

// The reference points into the client's own item map, so it lasts no longer than that client and
// that entry.
const client::ItemEntry& heldEntry(client::VaultClient& client, const std::string& itemId) {
  auto it = client.items().find(itemId);
  if (it == client.items().end()) throw zqr::protocol::NotFoundError("Item not found");
  return it->second;
}

ClientHolder::ClientHolder(CoreSession& session) : session_(session) { rebuild(); }

ClientHolder::~ClientHolder() {
  // The subscribed callback captures this, so it has to go before the members it touches.
  if (unsubscribe_) unsubscribe_();
  // The program is closing: the client stops polling, wipes its keys and signs out, and the core
  // loop finishes that before it ends.
  if (client_ && client_->unlocked()) asio::co_spawn(session_.thread().context(), client_->lock(), asio::detached);
}

ItemIndex& ClientHolder::index() {
  // Changes only set the flag, so several of them between two reads cost one update. The flag is
  // cleared after update() returns, so an update that throws is tried again on the next call.
  if (indexStale_) {
    index_.update(client_->items(), scopeOf(*client_));
    indexStale_ = false;
  }
  return index_;
}

void ClientHolder::replace() {
  // rebuild() overwrites client_, so the old pointer is kept here to lock it afterwards. By then
  // commands already find the new client, and the notification carries the new client's version.
  auto old = client_;
  rebuild();
  if (old) asio::co_spawn(session_.thread().context(), old->lock(), asio::detached);
  session_.notifyChanged(client_->version());
}

void ClientHolder::rebuild() {
  // The old client must stop announcing before client_ changes: onChange() reads client_, so a
  // late announcement would be recorded against the new one. On the first call there is nothing to
  // unsubscribe.
  if (unsubscribe_) unsubscribe_();
  const auto& config = session_.config();
  client::ClientOptions options;
  options.apiBase = config.apiBase;
  options.store = client::openDeviceStore(config.dataDir);
  options.deviceName = config.deviceName;
  options.platform = config.platform;
  // An opslimit of 0 keeps the client's default limits, and memlimit is then ignored too.
  if (config.kdf.opslimit != 0) options.kdf = client::KdfLimits{config.kdf.opslimit, config.kdf.memlimit};
  client_ = client::VaultClient::create(session_.thread().context().get_executor(), std::move(options));
  pendingCodes.clear();
  pendingResends.clear();
  // revisions_ and items_ must be emptied together. If a stamp such as revision 5, not trashed,
  // stayed behind, recordItems() would skip that item as unchanged and it would be missing from
  // the emptied tracker.
  revisions_.clear();
  items_.reset();
  vaults_.reset();
  index_.reset();
  indexStale_ = true;
  unsubscribe_ = client_->subscribe([this] { onChange(); });
  client_->api().onSessionLost = [this] { session_.emit("sessionLost", nlohmann::json::object()); };
  client_->onKeyWork = [this](bool running) { session_.emit("keyWork", nlohmann::json{{"running", running}}); };
  client_->onTeamChanged = [this] { session_.emit("teamChanged", nlohmann::json::object()); };
}

// The trackers are brought up to date and the index marked stale before the notification, so a
// reader that reacts to it finds the change. Vaults are all converted again and left to
// replaceAll() to compare, while items are filtered by revision first.
void ClientHolder::onChange() {
  recordItems();
  std::map<std::string, json> vaults;
  for (const auto& [id, v] : client_->vaults()) vaults[id] = vaultJson(v);
  vaults_.replaceAll(vaults);
  indexStale_ = true;
  session_.notifyChanged(client_->version());
}

// Compares revisions (cheap) and sends only entries whose revision or trash state moved.
void ClientHolder::recordItems() {
  const auto& now = client_->items();
  for (const auto& [id, entry] : now) {
    // The trash state is part of the stamp, so an item going from (7, false) to (7, true) is sent
    // although its revision stayed the same.
    auto stamp = std::make_pair(entry.revision, entry.trashed);
    auto it = revisions_.find(id);
    if (it != revisions_.end() && it->second == stamp) continue;
    revisions_[id] = stamp;
    items_.upsert(id, entryJson(id, entry));
  }
  // The second pass finds items the client no longer holds. The id is passed to remove() before
  // erase() invalidates the iterator, and erase() returns the next position, so only the other
  // branch advances.
  for (auto it = revisions_.begin(); it != revisions_.end();) {
    if (!now.count(it->first)) {
      items_.remove(it->first);
      it = revisions_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zqr::bridge
