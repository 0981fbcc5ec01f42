#pragma once
// The program's one VaultClient as the commands see it: built at start, replaced by a fresh one on
// every lock, with what each change touched recorded for the UI's incremental reads (item entries,
// vaults) and the prepared list index that searches and counts read.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "bridge/change_tracker.hpp"
#include "bridge/command_registry.hpp"
#include "bridge/core_session.hpp"
#include "bridge/core_thread.hpp"
#include "bridge/item_index.hpp"
#include "client/vault_client.hpp"

namespace zqr::bridge {

class ClientHolder {
 public:
  explicit ClientHolder(CoreSession& session);
  ~ClientHolder();
  ClientHolder(const ClientHolder&) = delete;
  ClientHolder& operator=(const ClientHolder&) = delete;

  client::VaultClient& client() { return *client_; }
  std::shared_ptr<client::VaultClient> ptr() { return client_; }
  ChangeTracker& items() { return items_; }
  ChangeTracker& vaults() { return vaults_; }
  // The prepared entries, brought up to date with the client first (only changed items rebuild).
  ItemIndex& index();
  // Sign-ins waiting for their e-mailed code, by pending id; dropped on lock.
  std::unordered_map<std::string, std::function<asio::awaitable<void>(std::string)>> pendingCodes;
  // The same sign-ins' requests for a new code, by pending id.
  std::unordered_map<std::string, std::function<asio::awaitable<void>()>> pendingResends;

  // Lock: the old client signs out on its own time; the new one starts empty.
  void replace();

 private:
  void rebuild();
  void onChange();
  void recordItems();

  CoreSession& session_;
  std::shared_ptr<client::VaultClient> client_;
  std::function<void()> unsubscribe_;
  std::unordered_map<std::string, std::pair<std::int64_t, bool>> revisions_;
  ChangeTracker items_;
  ChangeTracker vaults_;
  ItemIndex index_;
  bool indexStale_ = true;
};

inline ClientHolder& holder(CoreSession& session) { return session.service<ClientHolder>(); }
inline ClientHolder& holder(Call& call) { return call.session().service<ClientHolder>(); }

// The current client, refused with "locked" while nobody is signed in; hold the pointer across
// waits (a lock replaces the holder's client).
std::shared_ptr<client::VaultClient> unlockedClient(CoreSession& session);

// The client's entry of an item; Error "Item not found" when it does not hold it.
const client::ItemEntry& heldEntry(client::VaultClient& client, const std::string& itemId);

// The entry form every command answers with (`ItemEntry` in the UI's types).
nlohmann::json entryJson(const std::string& id, const client::ItemEntry& entry);

// Runs a client operation on the core loop and settles the call with its result.
template <class T, class ToJson>
void settle(const std::shared_ptr<Call>& call, asio::awaitable<T> task, ToJson toJson) {
  asio::co_spawn(call->session().thread().context(), std::move(task),
                 [call, toJson](std::exception_ptr error, T value) {
                   if (error) call->reject(error);
                   else call->resolve(toJson(std::move(value)));
                 });
}
inline void settle(const std::shared_ptr<Call>& call, asio::awaitable<void> task) {
  asio::co_spawn(call->session().thread().context(), std::move(task), [call](std::exception_ptr error) {
    if (error) call->reject(error);
    else call->resolve(nullptr);
  });
}

}  // namespace zqr::bridge
