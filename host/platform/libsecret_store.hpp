#pragma once
// The freedesktop Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge) through libsecret:
// one item per key in the default collection, found by the schema's "product" and "key"
// attributes; the item's secret is the value. Nothing is written anywhere else.
#include <libsecret/secret.h>

#include "platform/secret_store.hpp"

namespace zqr::host {

inline constexpr const char* kSecretSchema = "com.zentrovale.vault.Unlock";
inline constexpr const char* kSecretProduct = "Zentrovale Vault Unlock";

// The items' schema: name kSecretSchema, attributes "product" and "key".
const SecretSchema* unlockSecretSchema();

class LibsecretStore : public SecretStore {
 public:
  bool reachable() override;
  std::optional<std::string> save(const std::string& key, std::string_view value) override;
  StoreAnswer load(const std::string& key) override;
  std::optional<std::string> remove(const std::string& key) override;
};

}  // namespace zqr::host
