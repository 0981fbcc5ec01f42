// Vault listings, item listings, one item and secret references over the held state.
#include "vault_queries.hpp"

#include <algorithm>

#include "client/collation.hpp"
#include "references/secret_reference.hpp"

namespace zqr::cli {
namespace {

using client::Json;

Json vaultList(client::VaultClient& c) {
  Json out = Json::array();
  // A vault without a parent still gets a parentId key, set to null, so readers find the same keys
  // in each entry.
  for (const auto* v : c.vaultList())
    out.push_back({{"id", v->id}, {"name", v->name}, {"description", v->description}, {"kind", v->kind},
                   {"isPrimary", v->isPrimary}, {"perms", v->perms},
                   {"parentId", v->parentId ? Json(*v->parentId) : Json()}});
  return out;
}

Json itemList(client::VaultClient& c, const std::string& vault) {
  // An empty id means all vaults. An unknown one throws, so a mistyped id is not mistaken for a
  // vault without items.
  if (!vault.empty() && !c.vaults().count(vault)) throw UserError("Vault not found");
  auto entries = c.allItems();
  // Equal titles fall back to the id, so items that share a title keep the same order from one
  // call to the next.
  std::sort(entries.begin(), entries.end(), [](const client::ItemEntry* a, const client::ItemEntry* b) {
    int byTitle = client::compareNames(a->item.value("title", std::string()), b->item.value("title", std::string()));
    return byTitle != 0 ? byTitle < 0 : a->item.value("id", std::string()) < b->item.value("id", std::string());
  });
  Json out = Json::array();
  for (const auto* e : entries) {
    if (!vault.empty() && e->vaultId != vault) continue;
    // Fields are picked one by one, not copied with the whole item, because a listing must not
    // carry secrets. Keep that in mind when adding a key here.
    out.push_back({{"id", e->item.value("id", std::string())},
                   {"vaultId", e->vaultId},
                   {"type", e->item.value("type", std::string())},
                   {"title", e->item.value("title", std::string())},
                   {"revision", e->revision}});
  }
  return out;
}

// Unlike the listing, this returns the complete item, secret fields included.
Json itemEntry(client::VaultClient& c, const std::string& id) {
  auto it = c.items().find(id);
  if (it == c.items().end()) throw UserError("Item not found");
  const auto& e = it->second;
  return Json{{"id", e.item.value("id", std::string())},
              {"vaultId", e.vaultId},
              {"revision", e.revision},
              {"updatedAt", e.updatedAt},
              {"item", e.item}};
}

Json resolveAll(client::VaultClient& c, const Json& refs) {
  if (!refs.is_array()) throw UserError("No references given.");
  Json values = Json::array();
  // Values are added in the order of the references, which is how the caller pairs them up. One
  // bad reference throws and discards the values found so far, so there is no partial answer.
  for (const auto& r : refs) {
    if (!r.is_string()) throw UserError("A reference must be text.");
    values.push_back(resolveReference(parseReference(r.get<std::string>()), c.vaults(), c.items()));
  }
  return values;
}

// A missing key and one of the wrong type both read as empty text. {"op":5} therefore ends in
// "Unknown request: " rather than a JSON type error.
std::string textOf(const Json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json answerQuery(client::VaultClient& c, const Json& request) {
  const std::string op = textOf(request, "op");
  if (op == "vaults") return {{"vaults", vaultList(c)}};
  if (op == "items") return {{"items", itemList(c, textOf(request, "vault"))}};
  if (op == "item") return {{"item", itemEntry(c, textOf(request, "id"))}};
  // Without "refs" the default is null, which resolveAll turns down as not being an array.
  if (op == "resolve") return {{"values", resolveAll(c, request.value("refs", Json()))}};
  throw UserError("Unknown request: " + op);
}

}  // namespace zqr::cli
