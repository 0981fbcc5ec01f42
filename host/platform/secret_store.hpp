#pragma once
// What quick unlock needs from the desktop: a store of one secret per key (the Secret Service on
// Linux), the system's owner check (polkit, which PAM turns into a fingerprint or password
// prompt), and whether the user has a fingerprint enrolled (fprintd), each behind a small
// interface. The real ones live beside this file; tests replace only polkit, with a fake.
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::host {

// The polkit action the package installs; its default for the active session is auth_self.
inline constexpr const char* kUnlockAction = "com.zentrovale.vault.unlock";

struct StoreAnswer {
  bool found = false;
  std::optional<std::string> failure;  // a "failed: …" / "cancelled" text when the store failed
  SecretString value;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual bool reachable() = 0;
  // Each answers nothing on success, else the error text.
  virtual std::optional<std::string> save(const std::string& key, std::string_view value) = 0;
  virtual StoreAnswer load(const std::string& key) = 0;
  virtual std::optional<std::string> remove(const std::string& key) = 0;  // a missing item is success
};

// polkit's answer to CheckAuthorization, as it arrives: the result's flags, or the D-Bus error's
// domain (the GLib quark's name) and code.
struct PolkitAnswer {
  bool authorized = false;
  bool challenge = false;  // no authentication agent could ask the user
  bool dismissed = false;  // the user closed the agent's dialog ("polkit.dismissed")
  std::string errorDomain;  // empty when the call itself succeeded
  int errorCode = 0;
};

class PolkitAuthority {
 public:
  virtual ~PolkitAuthority() = default;
  // Whether polkit answers and knows the action (a package without the action file has none).
  virtual bool knowsAction(const std::string& actionId) = 0;
  // Asks for the action with user interaction. Blocks until the user has answered the prompt.
  // `reason` says why (polkit shows the action's fixed message: it takes no details from an
  // unprivileged caller).
  virtual PolkitAnswer check(const std::string& actionId, const std::string& reason) = 0;
};

class FingerprintEnrolment {
 public:
  virtual ~FingerprintEnrolment() = default;
  virtual bool enrolled() = 0;  // false when there is no reader, no daemon or no finger
};

}  // namespace zqr::host
