#pragma once
// A vault's items as the plain CSV file the user downloads, when the organisation allows exports
// and the vault grants the `export` right.
#include <cstddef>
#include <string>

#include "client/vault_client.hpp"

namespace zqr::client {

struct VaultExport {
  std::string fileName;  // "{vault name} export.csv", the name reduced to safe characters
  std::string text;      // the CSV text (every password of the vault in the clear)
  std::size_t count = 0;
};

// Every item of the vault that is not in Recently deleted (archived ones included), in the item
// store's order. Throws with the sentence to show when exports are off or the right is missing.
VaultExport exportVault(const VaultClient& client, const std::string& vaultId);

}  // namespace zqr::client
