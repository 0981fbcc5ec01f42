// The export of one vault as CSV, checked against the organisation's policy and the vault's right.
#include "client/vault_export.hpp"

#include "client/policies.hpp"
#include "items/export_csv.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {

// Checks in turn that the vault is held, that the policy allows exports and that the user has the
// right, so no item is read until all three pass.
VaultExport exportVault(const VaultClient& client, const std::string& vaultId) {
  auto vault = client.vaults().find(vaultId);
  if (vault == client.vaults().end()) throw zqr::protocol::NotFoundError("Vault not found");
  if (!policyFlag(client.me(), "allowExport")) throw std::runtime_error("Your administrator has turned off exports.");
  if (!client.can(vaultId, "export"))
    throw std::runtime_error("You don’t have export permission in “" + vault->second.name + "”.");
  std::vector<const Json*> items;
  // An item counts as deleted by the entry's flag or by the mark inside the item, so both are
  // tested. The pointers borrow from the client and are used only during this call.
  for (const auto* e : client.itemsInOrder())
    if (e->vaultId == vaultId && !e->trashed && !items::isTrashed(e->item)) items.push_back(&e->item);
  VaultExport out;
  out.fileName = items::exportFileName(&vault->second.name);
  out.text = items::exportCsv(items);
  out.count = items.size();
  return out;
}

}  // namespace zqr::client
