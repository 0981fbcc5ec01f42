#pragma once
// Nesting of vaults: pure functions over a list of vaults, so the rules (cycles become roots,
// at most 6 levels, parents that keep the depth limit) are testable without a client.
#include <optional>
#include <string>
#include <vector>

#include "client/types.hpp"

namespace zqr::client {

struct VaultNode {
  const Vault* vault = nullptr;
  std::vector<VaultNode> children;
};

struct FlatNode {
  const Vault* vault = nullptr;
  int depth = 0;  // 0 for roots
  bool hasChildren = false;
};

inline constexpr int kMaxVaultLevels = 6;

// Roots first the primary vault, then by name (case- and accent-insensitive); children by name.
std::vector<VaultNode> buildVaultTree(const std::vector<const Vault*>& list);
std::vector<FlatNode> flattenVaultTree(const std::vector<VaultNode>& tree);
const VaultNode* findVaultNode(const std::vector<VaultNode>& tree, const std::string& vaultId);
// The vault's id and its descendants' ids, or just the id when it is not in the tree.
std::vector<std::string> vaultAndDescendants(const std::vector<VaultNode>& tree, const std::string& vaultId);
// Vaults that may become the parent of `vaultId` (none: a new vault).
std::vector<FlatNode> parentOptionsIn(const std::vector<VaultNode>& tree, const std::optional<std::string>& vaultId);

}  // namespace zqr::client
