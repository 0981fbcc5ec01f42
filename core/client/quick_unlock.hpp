#pragma once
// Quick unlock: the master password kept in the desktop's secret store, released only after the
// device owner passes the system's prompt, so a remembered account unlocks without typing it.
// The store lives in the desktop host (its bio_* commands); without a host there is no bridge
// and the feature does not exist. A per-account flag in the client's local store says it is on.
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/store.hpp"
#include "client/types.hpp"
#include "crypto/bytes.hpp"

namespace zqr::client {

struct BioStatus {
  bool available = false;
  std::string kind;  // "fingerprint" or "password" on Linux, "none" when unusable
};

// The host's secret store behind its owner check. Every call answers exactly once, on any
// thread; a failure carries the host's error text ("cancelled", "not_found", "unavailable",
// "failed: …").
class BioBridge {
 public:
  struct Reply {
    std::optional<std::string> error;
    BioStatus status;    // status
    SecretString value;  // load
  };
  using Done = std::function<void(Reply)>;
  virtual ~BioBridge() = default;
  virtual void status(Done done) = 0;
  virtual void save(std::string key, SecretString value, Done done) = 0;
  virtual void load(std::string key, std::string reason, Done done) = 0;
  virtual void remove(std::string key, Done done) = 0;
};

// The code of a host error text: its first word when that is "cancelled", "not_found" or
// "unavailable" (followed by a word boundary), else "failed".
std::string bioErrorCode(std::string_view text);

// A failed host call, with the code above.
class BioBridgeError : public std::runtime_error {
 public:
  explicit BioBridgeError(const std::string& text) : std::runtime_error(text), code(bioErrorCode(text)) {}
  std::string code;
};

// How the kinds are named to people, and how the computer is named in messages.
std::string bioKindName(std::string_view kind);
inline constexpr const char* kThisComputer = "this computer";

// The local flag's store key for an account.
std::string bioFlagKey(const std::string& accountId);

inline constexpr const char* kBioOnlyInApps = "Face ID and Touch ID unlock are only in the apps.";

// "Your family organizer has …" / "Your administrator has …", for the organisation policy.
std::string bioForbiddenMessage(bool family);
// Whether the account record's organisation allows unlocking without the master password.
bool bioAllowedBy(const Json& me);

class QuickUnlock {
 public:
  using Unlocker = std::function<asio::awaitable<void>(SecretString)>;
  QuickUnlock(std::shared_ptr<BioBridge> bridge, std::shared_ptr<Store> store)
      : bridge_(std::move(bridge)), store_(std::move(store)) {}

  bool hasBridge() const { return bridge_ != nullptr; }
  // Null without the bridge or when the host's status fails.
  asio::awaitable<std::optional<BioStatus>> status();
  bool enabled(const std::string& accountId);
  asio::awaitable<void> enable(std::string accountId, SecretString password);
  // The flag goes first; the host's removal may fail without keeping the feature on.
  asio::awaitable<void> disable(std::string accountId);
  // After a master password change here: stores the new one, or turns the feature off.
  asio::awaitable<void> refresh(std::string accountId, SecretString password);
  // The stored password, or nothing when the owner dismissed the prompt.
  asio::awaitable<std::optional<SecretString>> loadSecret(std::string accountId, std::string kind);
  // Reads the secret and unlocks with it; false when the prompt was dismissed. A refused
  // password (changed on another device) turns the feature off.
  asio::awaitable<bool> unlock(std::string accountId, std::string kind, Unlocker unlockWith);

 private:
  std::shared_ptr<BioBridge> bridge_;
  std::shared_ptr<Store> store_;
};

}  // namespace zqr::client
