// zqr vault list, zqr item list|get|create|edit|delete. Each unlocks the remembered account.
#include <iostream>

#include <algorithm>

#include "client/collation.hpp"
#include "client/item_model.hpp"
#include "client_session.hpp"
#include "crypto/ids.hpp"
#include "items/item.hpp"

namespace zqr::cli {
namespace {

using client::Json;

struct Common {
  bool passwordStdin = false;
  std::string email;
  bool json = false;
};

void addCommon(CLI::App* cmd, Common& c, bool withJson) {
  addPasswordStdinFlag(cmd, c.passwordStdin);
  cmd->add_option("--email", c.email, "Which remembered account (default: the most recent)");
  if (withJson) cmd->add_flag("--json", c.json, "Print JSON");
}

const client::ItemEntry& findItem(client::VaultClient& c, const std::string& id) {
  auto it = c.items().find(id);
  if (it == c.items().end()) throw UserError("Item not found");
  return it->second;
}

// Item JSON from stdin: a bare item, or the entry that `item get --json` prints.
struct ItemInput {
  Json item;
  std::optional<std::int64_t> revision;
};

ItemInput readItem(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw UserError("Standard input is not an item in JSON.");
  ItemInput in;
  if (parsed.contains("item") && parsed["item"].is_object()) {
    if (parsed.contains("revision") && parsed["revision"].is_number_integer()) in.revision = parsed["revision"].get<std::int64_t>();
    in.item = std::move(parsed["item"]);
  } else {
    in.item = std::move(parsed);
  }
  return in;
}

Json entryJson(const client::ItemEntry& e) {
  return Json{{"id", e.item.value("id", std::string())},
              {"vaultId", e.vaultId},
              {"revision", e.revision},
              {"updatedAt", e.updatedAt},
              {"item", e.item}};
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto* vault = commandGroup(app, "vault", "Vaults");
  auto vaultList = std::make_shared<Common>();
  auto* vl = vault->add_subcommand("list", "List your vaults");
  addCommon(vl, *vaultList, true);
  vl->callback([vaultList, &global] {
    ClientSession session(global);
    SecretInput input(vaultList->passwordStdin);
    session.unlock(input, vaultList->email);
    auto& c = session.client();
    Json out = Json::array();
    for (const auto* v : c.vaultList()) {
      if (vaultList->json) {
        out.push_back({{"id", v->id}, {"name", v->name}, {"description", v->description}, {"kind", v->kind},
                       {"isPrimary", v->isPrimary}, {"perms", v->perms},
                       {"parentId", v->parentId ? Json(*v->parentId) : Json()}});
      } else {
        std::cout << v->id << "\t" << v->name << "\t" << v->kind << "\n";
      }
    }
    if (vaultList->json) std::cout << out.dump(2) << "\n";
  });

  auto* item = app.add_subcommand("item", "Items");
  item->require_subcommand(1);

  struct ListArgs : Common {
    std::string vault;
  };
  auto listArgs = std::make_shared<ListArgs>();
  auto* il = item->add_subcommand("list", "List items (titles and types, never secrets)");
  addCommon(il, *listArgs, true);
  il->add_option("--vault", listArgs->vault, "Only this vault");
  il->callback([listArgs, &global] {
    ClientSession session(global);
    SecretInput input(listArgs->passwordStdin);
    session.unlock(input, listArgs->email);
    auto& c = session.client();
    if (!listArgs->vault.empty() && !c.vaults().count(listArgs->vault)) throw UserError("Vault not found");
    Json out = Json::array();
    auto entries = c.allItems();
    std::sort(entries.begin(), entries.end(), [](const client::ItemEntry* a, const client::ItemEntry* b) {
      int byTitle = client::compareNames(a->item.value("title", std::string()), b->item.value("title", std::string()));
      return byTitle != 0 ? byTitle < 0 : a->item.value("id", std::string()) < b->item.value("id", std::string());
    });
    for (const auto* e : entries) {
      if (!listArgs->vault.empty() && e->vaultId != listArgs->vault) continue;
      const auto id = e->item.value("id", std::string());
      const auto type = e->item.value("type", std::string());
      const auto title = e->item.value("title", std::string());
      if (listArgs->json) {
        out.push_back({{"id", id}, {"vaultId", e->vaultId}, {"type", type}, {"title", title}, {"revision", e->revision}});
      } else {
        std::cout << id << "\t" << type << "\t" << title << "\n";
      }
    }
    if (listArgs->json) std::cout << out.dump(2) << "\n";
  });

  struct IdArgs : Common {
    std::string id;
    std::string vault;
    std::int64_t revision = -1;
  };
  auto getArgs = std::make_shared<IdArgs>();
  auto* ig = item->add_subcommand("get", "Show one item");
  ig->add_option("id", getArgs->id, "Item id")->required();
  addCommon(ig, *getArgs, true);
  ig->callback([getArgs, &global] {
    ClientSession session(global);
    SecretInput input(getArgs->passwordStdin);
    session.unlock(input, getArgs->email);
    const auto& e = findItem(session.client(), getArgs->id);
    if (getArgs->json) {
      std::cout << entryJson(e).dump(2) << "\n";
      return;
    }
    std::cout << "Title: " << e.item.value("title", std::string()) << "\n";
    std::cout << "Type: " << e.item.value("type", std::string()) << "\n";
    if (e.item.contains("fields") && e.item["fields"].is_object()) {
      for (const auto& [key, value] : e.item["fields"].items())
        if (value.is_string()) std::cout << key << ": " << value.get<std::string>() << "\n";
    }
    if (auto notes = e.item.value("notes", std::string()); !notes.empty()) std::cout << "Notes: " << notes << "\n";
  });

  auto createArgs = std::make_shared<IdArgs>();
  auto* ic = item->add_subcommand("create", "Create an item from JSON on standard input");
  ic->add_option("--vault", createArgs->vault, "Vault id")->required();
  addCommon(ic, *createArgs, false);
  ic->callback([createArgs, &global] {
    ClientSession session(global);
    SecretInput input(createArgs->passwordStdin);
    session.unlock(input, createArgs->email);
    auto given = readItem(readRestOfStdin());
    auto& c = session.client();
    if (!c.vaults().count(createArgs->vault)) throw UserError("Vault not found");
    std::string id = given.item.value("id", std::string());
    if (id.empty() || c.items().count(id)) id = crypto::newId();
    // A blank item of the type, overlaid with what was given, then repaired.
    Json item = items::blankItem(given.item.value("type", std::string("login")), c.accountId(), id, items::nowMs());
    for (auto& [key, value] : given.item.items()) item[key] = value;
    item["id"] = id;
    item = client::item_model::normalizeItem(item);
    auto saved = session.run(c.saveItem(createArgs->vault, std::move(item)));
    std::cout << saved.item.value("id", std::string()) << "\n";
  });

  auto editArgs = std::make_shared<IdArgs>();
  auto* ie = item->add_subcommand("edit", "Replace an item with JSON from standard input");
  ie->add_option("id", editArgs->id, "Item id")->required();
  ie->add_option("--revision", editArgs->revision, "The revision your edit is based on (default: the one read now)");
  addCommon(ie, *editArgs, false);
  ie->callback([editArgs, &global] {
    ClientSession session(global);
    SecretInput input(editArgs->passwordStdin);
    session.unlock(input, editArgs->email);
    auto given = readItem(readRestOfStdin());
    auto& c = session.client();
    const auto& held = findItem(c, editArgs->id);
    given.item["id"] = editArgs->id;
    Json item = c.withPasswordHistory(&held.item, client::item_model::normalizeItem(given.item));
    std::optional<std::int64_t> base = given.revision;
    if (editArgs->revision >= 0) base = editArgs->revision;
    try {
      auto saved = session.run(c.saveItem(held.vaultId, std::move(item), base));
      std::cerr << "Saved (revision " << saved.revision << ").\n";
    } catch (const client::ConflictError& e) {
      throw UserError(std::string(e.what()) + " Its newest revision is " + std::to_string(e.current.revision) + ".");
    }
  });

  auto deleteArgs = std::make_shared<IdArgs>();
  auto* id = item->add_subcommand("delete", "Delete an item for good");
  id->add_option("id", deleteArgs->id, "Item id")->required();
  addCommon(id, *deleteArgs, false);
  id->callback([deleteArgs, &global] {
    ClientSession session(global);
    SecretInput input(deleteArgs->passwordStdin);
    session.unlock(input, deleteArgs->email);
    findItem(session.client(), deleteArgs->id);
    session.run(session.client().deleteItem(deleteArgs->id));
    std::cerr << "Deleted.\n";
  });
});

}  // namespace
}  // namespace zqr::cli
