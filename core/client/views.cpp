// Read-only views over the vaults and items: order, nesting, collections, permissions.
#include <algorithm>
#include <functional>
#include <set>

#include "client/collation.hpp"
#include "client/vault_client.hpp"
#include "client/vault_tree.hpp"

namespace zqr::client {
namespace {

// Computes its views from the client's maps on each call and returns pointers into vaults_ and
// items_, which hold only while those entries exist. A tree is built by first deciding which
// parent links are usable and then nesting downwards from the roots; flattening, searching and the
// choice of parents all work on that tree. The active collection narrows visibleVaults,
// visibleItems and the default vaultTree, while flatTree, findNode, vaultWithChildren and
// parentOptions use all held vaults. Vaults with equal names are ordered by id, so their order is
// stable between calls.
bool primaryThenName(const Vault* a, const Vault* b) {
  if (a->isPrimary != b->isPrimary) return a->isPrimary;
  int c = compareNames(a->name, b->name);
  return c != 0 ? c < 0 : a->id < b->id;
}

bool looseName(const Vault* a, const Vault* b) {
  int c = compareNamesLoosely(a->name, b->name);
  return c != 0 ? c < 0 : a->id < b->id;
}

bool looseRoot(const Vault* a, const Vault* b) {
  if (a->isPrimary != b->isPrimary) return a->isPrimary;
  return looseName(a, b);
}

}  // namespace

// The tree stores the pointers it is given, so the vaults must outlive it. Each vault is first
// filed under its usable parent or among the roots, and only then are the nodes built.
std::vector<VaultNode> buildVaultTree(const std::vector<const Vault*>& list) {
  std::map<std::string, const Vault*> byId;
  for (const auto* v : list) byId.emplace(v->id, v);

  // The vault's parent within the list, or null when it is a root: no parent in the list,
  // itself as parent, or a chain of parents that comes back to a vault already visited.
  auto parentOf = [&](const Vault* v) -> const Vault* {
    if (!v->parentId) return nullptr;
    auto it = byId.find(*v->parentId);
    if (it == byId.end() || it->second == v) return nullptr;
    // With A and B as each other's parent, the walk from A goes to B and back to A, so A becomes a
    // root, and B likewise. A vault C below A also becomes a root, as its chain meets A twice.
    std::set<std::string> visited{v->id};
    for (const Vault* cur = it->second; cur;) {
      if (!visited.insert(cur->id).second) return nullptr;
      if (!cur->parentId) break;
      auto up = byId.find(*cur->parentId);
      // A chain that leaves the list has no cycle, so the direct parent still counts.
      if (up == byId.end()) break;
      cur = up->second;
    }
    return it->second;
  };

  std::map<std::string, std::vector<const Vault*>> children;
  std::vector<const Vault*> roots;
  for (const auto* v : list) {
    if (const auto* p = parentOf(v)) children[p->id].push_back(v);
    else roots.push_back(v);
  }
  std::function<VaultNode(const Vault*, int)> build = [&](const Vault* v, int level) {
    VaultNode node{v, {}};
    // Roots are level 1, so a vault at level 6 gets no children and any deeper vault does not
    // appear in the tree.
    if (level < kMaxVaultLevels) {
      auto it = children.find(v->id);
      if (it != children.end()) {
        auto kids = it->second;
        std::sort(kids.begin(), kids.end(), looseName);
        for (const auto* k : kids) node.children.push_back(build(k, level + 1));
      }
    }
    return node;
  };
  std::sort(roots.begin(), roots.end(), looseRoot);
  std::vector<VaultNode> tree;
  for (const auto* r : roots) tree.push_back(build(r, 1));
  return tree;
}

namespace {
// Writes a parent directly before its subtree, so the depth values alone are enough to draw the
// nesting.
void flatten(const std::vector<VaultNode>& nodes, int depth, std::vector<FlatNode>& out) {
  for (const auto& n : nodes) {
    out.push_back({n.vault, depth, !n.children.empty()});
    flatten(n.children, depth + 1, out);
  }
}

void collectIds(const VaultNode& node, std::vector<std::string>& out) {
  out.push_back(node.vault->id);
  for (const auto& c : node.children) collectIds(c, out);
}

// Counts levels, not links: a leaf is 1, and a vault with a child and a grandchild is 3.
int height(const VaultNode& node) {
  int h = 0;
  for (const auto& c : node.children) h = std::max(h, height(c));
  return h + 1;
}

}  // namespace

std::vector<FlatNode> flattenVaultTree(const std::vector<VaultNode>& tree) {
  std::vector<FlatNode> out;
  flatten(tree, 0, out);
  return out;
}

// Searches depth first. The result points into the given nodes and is valid only as long as they
// are.
const VaultNode* findVaultNode(const std::vector<VaultNode>& nodes, const std::string& id) {
  for (const auto& n : nodes) {
    if (n.vault->id == id) return &n;
    if (const auto* hit = findVaultNode(n.children, id)) return hit;
  }
  return nullptr;
}

std::vector<std::string> vaultAndDescendants(const std::vector<VaultNode>& tree, const std::string& vaultId) {
  const auto* node = findVaultNode(tree, vaultId);
  if (!node) return {vaultId};
  std::vector<std::string> ids;
  collectIds(*node, ids);
  return ids;
}

// A vault may not move below itself or its own descendants, since that would close a cycle. The
// remaining candidates need the manage right and enough room for the whole subtree that moves.
std::vector<FlatNode> parentOptionsIn(const std::vector<VaultNode>& tree, const std::optional<std::string>& vaultId) {
  std::set<std::string> excluded;
  int subtreeHeight = 1;  // a new vault, or a leaf
  if (vaultId) {
    // Inserted separately so that the vault is excluded even when the tree does not contain it.
    excluded.insert(*vaultId);
    if (const auto* node = findVaultNode(tree, *vaultId)) {
      std::vector<std::string> ids;
      collectIds(*node, ids);
      excluded.insert(ids.begin(), ids.end());
      subtreeHeight = height(*node);
    }
  }
  std::vector<FlatNode> options;
  for (const auto& f : flattenVaultTree(tree)) {
    if (excluded.count(f.vault->id) || !(f.vault->perms & protocol::kManage)) continue;
    // Depth starts at 0, so depth + 1 is the candidate's level. A subtree of height 2 fits below
    // depth 3 (3 + 1 + 2 = 6) but not below depth 4, which gives 7.
    if (f.depth + 1 + subtreeHeight > kMaxVaultLevels) continue;
    options.push_back(f);
  }
  return options;
}

std::vector<const Vault*> VaultClient::vaultList() const {
  std::vector<const Vault*> list;
  list.reserve(vaults_.size());
  for (const auto& [id, v] : vaults_) list.push_back(&v);
  std::sort(list.begin(), list.end(), primaryThenName);
  return list;
}

std::vector<const Vault*> VaultClient::visibleVaults() const {
  auto list = vaultList();
  std::erase_if(list, [&](const Vault* v) { return !inCollection(v->id); });
  return list;
}

std::vector<VaultNode> VaultClient::vaultTree(std::optional<std::vector<const Vault*>> list) const {
  // In the default list, a vault whose parent lies outside the active collection shows up as a
  // root.
  return buildVaultTree(list ? *list : visibleVaults());
}

std::vector<FlatNode> VaultClient::flatTree() const { return flattenVaultTree(buildVaultTree(vaultList())); }

std::optional<VaultNode> VaultClient::findNode(const std::string& vaultId) const {
  auto tree = buildVaultTree(vaultList());
  // Returned by copy because the tree ends with this call; the vault pointers inside it still lead
  // into vaults_.
  if (const auto* n = findVaultNode(tree, vaultId)) return *n;
  return std::nullopt;
}

std::vector<std::string> VaultClient::vaultWithChildren(const std::string& vaultId) const {
  return vaultAndDescendants(buildVaultTree(vaultList()), vaultId);
}

std::vector<FlatNode> VaultClient::parentOptions(std::optional<std::string> vaultId) const {
  // Built from all vaults because the collection filter could cut parent links and make a vault
  // look less deep than it is.
  return parentOptionsIn(buildVaultTree(vaultList()), vaultId);
}

const Vault* VaultClient::primaryVault() const {
  for (const auto& [id, v] : vaults_)
    if (v.isPrimary) return &v;
  return nullptr;
}

std::vector<const ItemEntry*> VaultClient::allItems() const {
  std::vector<const ItemEntry*> out;
  out.reserve(items_.size());
  for (const auto& [id, e] : items_) out.push_back(&e);
  return out;
}

std::vector<const ItemEntry*> VaultClient::visibleItems() const {
  auto active = activeCollection();
  if (!active) return allItems();
  std::vector<const ItemEntry*> out;
  for (const auto& [id, e] : items_)
    if (inCollection(e.vaultId)) out.push_back(&e);
  return out;
}

int VaultClient::perms(const std::string& vaultId) const {
  auto it = vaults_.find(vaultId);
  return it == vaults_.end() ? 0 : it->second.perms;
}

bool VaultClient::can(const std::string& vaultId, std::string_view permission) const {
  int bit = permissionBit(permission);
  // A vault that is not held has perms 0 and a bit of 0 is refused, so both cases deny.
  return bit != 0 && (perms(vaultId) & bit) != 0;
}

// Missing or malformed preferences, or an id that matches no collection, give nullopt, which the
// callers treat as no filter.
std::optional<Json> VaultClient::activeCollection() const {
  if (!prefs_.is_object()) return std::nullopt;
  auto id = prefs_.find("activeCollection");
  auto collections = prefs_.find("collections");
  if (id == prefs_.end() || !id->is_string() || collections == prefs_.end() || !collections->is_array())
    return std::nullopt;
  for (const auto& c : *collections)
    if (c.is_object() && c.value("id", Json()) == *id) return c;
  return std::nullopt;
}

bool VaultClient::inCollection(const std::string& vaultId) const {
  auto active = activeCollection();
  if (!active) return true;
  auto vaults = active->find("vaults");
  // An active collection without a list of vaults contains nothing, unlike having no active
  // collection, which lets every vault through.
  if (vaults == active->end() || !vaults->is_array()) return false;
  return std::find(vaults->begin(), vaults->end(), Json(vaultId)) != vaults->end();
}

}  // namespace zqr::client
