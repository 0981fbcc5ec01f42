#pragma once
// The records the client keeps in memory: decrypted vaults and item entries, the device
// identity, remembered accounts, and the typed errors of client operations.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>

#include "crypto/bytes.hpp"
#include "protocol/rules.hpp"

namespace zqr::client {

using Json = nlohmann::json;

// A vault member's permission bit by its name (protocol::Permission, the shared rules table's):
// "view" -> 1 ... "manage" -> 128; 0 for an unknown name.
int permissionBit(std::string_view name);

struct Vault {
  std::string id;
  std::string kind;  // "private" or "shared"
  bool isPrimary = false;
  std::string name;
  std::string description;
  bool travelSafe = false;
  std::int64_t keyVersion = 1;
  std::int64_t revision = 0;  // sync cursor: every record up to it has been applied
  int perms = 0;
  SecretBytes key;  // 32-byte vault key; wiped when dropped
  std::optional<std::string> parentId;
  bool legacyKey = false;  // the key came wrapped without its sender's signature
};

struct ItemEntry {
  Json item;  // decrypted, normalised item
  std::string vaultId;
  std::int64_t revision = 0;
  bool trashed = false;
  std::string updatedAt;
  std::string updatedBy;
};

struct DeviceRecord {
  std::string id;
  SecretString secret;  // lets the service recognise a device it has verified
  std::string name;
  std::string platform;

  Json toJson() const;
};

struct RememberedAccount {
  std::string accountId;
  std::string email;
  std::string name;
  SecretString accountKey;  // canonical text form
  std::string teamName;
  std::string plan;
  Json avatar;  // null when none
  // An address change whose answer never arrived: unlock tries it when the address above is refused.
  std::string pendingEmail;

  Json toJson() const;
  static std::optional<RememberedAccount> fromJson(const Json& j);
};

// Sign-in stopped until the e-mailed device code is entered. `finish` completes the sign-in
// with the code; it may be called again after a wrong code.
// A wrapped vault key whose sender this client does not trust.
class UntrustedKey : public std::runtime_error {
 public:
  UntrustedKey() : std::runtime_error("This vault key came from someone this device doesn’t trust.") {}
};

class NeedsDeviceCode : public std::runtime_error {
 public:
  static constexpr const char* name = "NeedsDeviceCode";
  NeedsDeviceCode(std::string pendingId, std::string maskedEmail, std::string email,
                  std::function<asio::awaitable<void>(std::string code)> finish)
      : std::runtime_error("Enter the code we emailed you."),
        pendingId(std::move(pendingId)),
        maskedEmail(std::move(maskedEmail)),
        email(std::move(email)),
        finish(std::move(finish)) {}

  std::string pendingId;
  std::string maskedEmail;
  std::string email;
  std::function<asio::awaitable<void>(std::string code)> finish;
  // Asks for a new code by e-mail for the same confirmation (set by the client that threw).
  std::function<asio::awaitable<void>()> resend;
};

// An update lost the race against another device; `current` is the newer entry, already
// applied locally.
class ConflictError : public std::runtime_error {
 public:
  static constexpr const char* name = "ConflictError";
  explicit ConflictError(ItemEntry current)
      : std::runtime_error("This item changed on another device."), current(std::move(current)) {}
  ItemEntry current;
};

// A service date text (ISO 8601, "Z" or an offset) as milliseconds since 1970; null when unreadable.
Json parseServiceTime(const std::string& text);

// Overwrites every string inside `value` (passwords, file keys) before it is dropped.
void wipeJson(Json& value) noexcept;

}  // namespace zqr::client
