// The vault tree (sidebar, home screen, parent and target pickers) with item counts per node,
// creating a private vault, and the collections that limit which vaults the lists show.
#include <functional>

#include "bridge/client_holder.hpp"
#include "protocol/errors.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
namespace client = zqr::client;

// Nodes travel as a flat list, a parent ahead of everything under it, so a reader can draw the
// tree from the order and `depth` alone. `childCount` covers direct children only, whereas `count`
// reaches all the way down.
TypeRegistration nodeType({
    .name = "VaultNodeInfo",
    .ts = "{ id: string; name: string; kind: 'private' | 'shared'; isPrimary: boolean; depth: number; "
          "parentId: string | null; hasChildren: boolean; childCount: number; count: number; ownCount: number; "
          "perms: number }",
});
TypeRegistration collectionType({.name = "Collection", .ts = "{ id: string; name: string; vaults: string[] }"});

SyncCommand vaultTree(
    {.name = "vaultTree",
     .summary = "The vault tree walked depth first (primary vault first, then by name; at most six levels): "
                "`visible` (default) over the active collection's vaults, `all` over every vault (the "
                "move-or-copy target list). Counts are live visible items of the vault (`ownCount`) and of the "
                "vault with every vault under it (`count`).",
     .args = "{ scope?: 'visible' | 'all' }",
     .result = "{ version: number; nodes: VaultNodeInfo[] }",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto& h = holder(s);
      auto& c = h.client();
      const auto scope = zqr::bridge::optionalString(args, "scope").value_or("visible");
      // An unknown scope is refused rather than treated as `visible`, which would quietly leave
      // vaults out of a target list.
      if (scope != "visible" && scope != "all") throw zqr::bridge::badArguments("scope must be visible or all");
      const auto tree = scope == "all" ? c.vaultTree(c.vaultList()) : c.vaultTree();
      const auto& own = h.index().counts().ownLive;
      // A vault without an entry in the index counts as 0 rather than as an error, so an empty
      // vault still gets its node.
      auto ownCount = [&](const std::string& id) -> std::size_t {
        auto it = own.find(id);
        return it == own.end() ? 0 : it->second;
      };
      json nodes = json::array();
      // Returns the node's count (its own items and those of every vault under it).
      std::function<std::size_t(const client::VaultNode&, int, const client::Vault*)> walk =
          [&](const client::VaultNode& node, int depth, const client::Vault* parent) -> std::size_t {
        // The position is kept, not a reference to the node: the children's `push_back` calls can
        // move the array's storage, and a reference taken here would then dangle.
        const auto at = nodes.size();
        const auto& v = *node.vault;
        // Pushed before the children so that the parent comes first, and therefore without
        // `count`, which isn't known yet. `parentId` comes from the walk, not from the vault's own
        // record, so it names a node already in this list or is null.
        nodes.push_back({{"id", v.id},
                         {"name", v.name},
                         {"kind", v.kind},
                         {"isPrimary", v.isPrimary},
                         {"depth", depth},
                         {"parentId", parent ? json(parent->id) : json(nullptr)},
                         {"hasChildren", !node.children.empty()},
                         {"childCount", node.children.size()},
                         {"ownCount", ownCount(v.id)},
                         {"perms", v.perms}});
        std::size_t total = ownCount(v.id);
        // With 2 items in the root, 3 in its child and 4 in the grandchild, the grandchild returns
        // 4, the child 3 + 4 = 7 and the root 2 + 7 = 9. The walk sets no depth limit of its own;
        // it follows the tree it is given.
        for (const auto& child : node.children) total += walk(child, depth + 1, &v);
        nodes[at]["count"] = total;
        return total;
      };
      for (const auto& root : tree) walk(root, 0, nullptr);
      return {{"version", c.version()}, {"nodes", std::move(nodes)}};
    });

AsyncCommand createVault(
    {.name = "createVault",
     .summary = "Creates a private vault (optionally nested under `parentId`) with a new key; answers its id.",
     .args = "{ name: string; description?: string; parentId?: string | null }",
     .result = "{ id: string }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto name = zqr::bridge::requireString(args, "name");
      auto description = zqr::bridge::optionalString(args, "description").value_or("");
      auto parent = zqr::bridge::optionalString(args, "parentId");
      auto& c = holder(*call).client();
      // Thrown before `createVault` is entered, so a locked client never starts making a vault
      // key.
      if (!c.unlocked()) throw zqr::protocol::LockedError();
      settle(call, c.createVault(std::move(name), std::move(description), std::move(parent)),
             [](std::string id) { return json{{"id", std::move(id)}}; });
    });

SyncCommand collections(
    {.name = "collections",
     .summary = "The account's vault collections and the active one (null: all vaults).",
     .result = "{ collections: Collection[]; active: string | null }"},
    [](const json&, CoreSession& s) -> json {
      auto& c = holder(s).client();
      json list = json::array();
      const auto& prefs = c.prefs();
      // Preferences are read as data that may have any shape: if they aren't an object or hold no
      // list, the answer is an empty list rather than an error.
      if (prefs.is_object()) {
        if (auto it = prefs.find("collections"); it != prefs.end() && it->is_array()) {
          for (const auto& entry : *it) {
            // Without a text id a collection couldn't be made active, so the entry is skipped
            // whole. Smaller gaps are filled instead: { "id": "c1", "vaults": ["v1", 5] } comes
            // out with an empty name and only "v1" as its vaults.
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
            json vaults = json::array();
            if (auto v = entry.find("vaults"); v != entry.end() && v->is_array())
              for (const auto& id : *v)
                if (id.is_string()) vaults.push_back(id);
            list.push_back({{"id", entry["id"]},
                            {"name", entry.contains("name") && entry["name"].is_string() ? entry["name"] : json("")},
                            {"vaults", std::move(vaults)}});
          }
        }
      }
      auto active = c.activeCollection();
      return {{"collections", std::move(list)}, {"active", active ? (*active)["id"] : json(nullptr)}};
    });

AsyncCommand setActiveCollection(
    {.name = "setActiveCollection",
     .summary = "Makes a collection (or, with null, all vaults) the one the lists and counts show; saved in the "
                "encrypted preferences.",
     .args = "{ collectionId: string | null }",
     .result = "null",
     .errors = {"locked", "ApiError"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto it = args.find("collectionId");
      // Left empty by null, which means all vaults. An absent key is refused instead, so a
      // forgotten argument can't switch the active collection off.
      std::optional<std::string> id;
      if (it != args.end() && it->is_string()) id = it->get<std::string>();
      else if (it == args.end() || !it->is_null())
        throw zqr::bridge::badArguments("Missing argument: collectionId (text or null)");
      settle(call, holder(*call).client().setActiveCollection(id));
    });

}  // namespace
