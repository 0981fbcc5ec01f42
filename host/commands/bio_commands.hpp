#pragma once
// Quick unlock's secret store commands: bio_status, bio_save {key, value}, bio_load {key, reason}
// and bio_remove {key}, over the platform's store, owner check and fingerprint probe. They answer
// in plain strings ("cancelled", "unavailable", "not_found", "failed: …") so callers can map them
// to messages. The same operations serve the page (as host commands) and the core (as its
// BioBridge). Every call may block on the system prompt: callers run them off their own thread.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/quick_unlock.hpp"
#include "platform/secret_store.hpp"

namespace zqr::host {

struct QuickUnlockPlatform {
  SecretStore& store;
  PolkitAuthority& polkit;
  FingerprintEnrolment& fingerprint;
};

// polkit's answer as the commands' error text; nothing when the owner was approved.
std::optional<std::string> ownerCheckFailure(const PolkitAnswer& answer);

inline constexpr const char* kSaveReason = "turn on quick unlock";

class BioCommands {
 public:
  struct Result {
    std::optional<std::string> error;
    SecretString value;  // bio_load
  };
  explicit BioCommands(QuickUnlockPlatform platform) : platform_(platform) {}

  client::BioStatus status();
  Result save(const std::string& key, std::string_view value);
  Result load(const std::string& key, const std::string& reason);
  Result remove(const std::string& key);
  std::optional<std::string> authenticateOwner(const std::string& reason);

  // The page's command: checks its arguments before any work. ok → the result, else the text.
  bool isCommand(const std::string& name) const;
  std::pair<bool, nlohmann::json> run(const std::string& name, nlohmann::json& args);

 private:
  QuickUnlockPlatform platform_;
};

// The core's view of the same operations, each run on its own thread.
class HostBioBridge : public client::BioBridge {
 public:
  explicit HostBioBridge(std::shared_ptr<BioCommands> commands) : commands_(std::move(commands)) {}
  void status(Done done) override;
  void save(std::string key, SecretString value, Done done) override;
  void load(std::string key, std::string reason, Done done) override;
  void remove(std::string key, Done done) override;

 private:
  std::shared_ptr<BioCommands> commands_;
};

}  // namespace zqr::host
