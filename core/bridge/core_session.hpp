#pragma once
// Everything the core keeps for one running program: its configuration, the event hub, and the
// per-area state that commands share (the VaultClient holder, caches, ...). Lives on, and is only
// touched from, the core thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "bridge/event_hub.hpp"
#include "client/quick_unlock.hpp"

namespace zqr::bridge {

class CoreThread;

struct CoreConfig {
  std::string apiBase = "http://127.0.0.1:8080/api";  // the service's web origin + "/api"
  std::string dataDir;                                // empty: the user's data folder
  std::string deviceName = "Zentrovale Vault for Linux";
  std::string platform = "linux";
  // The desktop host's secret store for quick unlock; none in browser mode.
  std::shared_ptr<client::BioBridge> bioBridge;
  // Tests only: small Argon2id parameters for new derivations (0 keeps the standard set).
  struct {
    std::uint64_t opslimit = 0;
    std::uint64_t memlimit = 0;
  } kdf;
};

class CoreSession {
 public:
  CoreSession(CoreThread& thread, EventHub& events, CoreConfig config);

  const CoreConfig& config() const { return config_; }
  // Set when the core could not start (the crypto library failed): every command then fails with
  // it, and the UI shows its fallback page.
  const std::optional<std::string>& startFailure() const { return startFailure_; }
  void setStartFailure(std::string message) { startFailure_ = std::move(message); }
  CoreThread& thread() { return thread_; }

  void emit(const std::string& event, const nlohmann::json& payload);
  // The UI re-reads state on "changed"; `version` is the client's change counter.
  void notifyChanged(std::uint64_t version);

  // Per-area shared state, created on first use. An area keeps e.g. its VaultClient holder here
  // without any central list: `session.service<ClientHolder>()`.
  template <class T>
  T& service() {
    auto key = std::type_index(typeid(T));
    auto it = services_.find(key);
    if (it == services_.end()) {
      std::shared_ptr<T> made;
      if constexpr (std::is_constructible_v<T, CoreSession&>) {
        made = std::make_shared<T>(*this);
      } else {
        made = std::make_shared<T>();
      }
      it = services_.emplace(key, std::move(made)).first;
    }
    return *static_cast<T*>(it->second.get());
  }

 private:
  CoreThread& thread_;
  EventHub& events_;
  CoreConfig config_;
  std::optional<std::string> startFailure_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace zqr::bridge
