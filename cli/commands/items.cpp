// zqr vault list, zqr item list|get|create|edit|delete. Reads go through the unlock agent when it
// runs; the others (and reads without an agent) unlock the remembered account for themselves.
#include <iostream>

#include "client/item_model.hpp"
#include "agent/agent_client.hpp"
#include "client_session.hpp"
#include "output_format.hpp"
#include "crypto/ids.hpp"
#include "items/item.hpp"

namespace zqr::cli {
namespace {

using client::Json;

// Holds the flags that vault list and the item commands share. CLI11 writes parsed values straight
// into these fields, so an instance has to outlive the parse; the registration below therefore
// keeps each one in a shared_ptr that its callback captures.
struct Common {
  bool passwordStdin = false;
  std::string email;
  bool json = false;
};

// With `withJson`, --json and --format both write the one field `c.json`, so a callback has a
// single flag to test. Commands that pass false accept neither option.
void addCommon(CLI::App* cmd, Common& c, bool withJson) {
  addPasswordStdinFlag(cmd, c.passwordStdin);
  cmd->add_option("--email", c.email, "Which remembered account (default: the most recent)");
  if (withJson) {
    cmd->add_flag("--json", c.json, "Print JSON (the same as --format json)");
    addFormatOption(cmd, c.json);
  }
}

// The result refers to the entry inside the client's own map, so it is only good while that client
// and that entry exist. An unknown id throws and never yields an empty entry.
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

// The nested form is recognised by an "item" member that is an object: {"item": {...}, "revision":
// 7} gives that inner object and revision 7, while {"title": "x"} is taken whole and has no
// revision. A bare item with an object of its own under "item" would be read as an entry.
ItemInput readItem(const std::string& text) {
  // The false argument makes the parser return a discarded value for bad JSON instead of throwing,
  // so the user gets the message below and not a parser exception.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw UserError("Standard input is not an item in JSON.");
  ItemInput in;
  if (parsed.contains("item") && parsed["item"].is_object()) {
    // A revision that is missing or not an integer leaves the optional empty, which lets edit tell
    // "not stated" from a real number.
    if (parsed.contains("revision") && parsed["revision"].is_number_integer()) in.revision = parsed["revision"].get<std::int64_t>();
    in.item = std::move(parsed["item"]);
  } else {
    in.item = std::move(parsed);
  }
  return in;
}

// The lambda only declares the commands; the work sits in the callbacks, which run once the
// command line has been parsed. They hold `global` by reference, so it must live until then.
// Listing and get ask agent::query, while create, edit and delete open a ClientSession and unlock
// it first.
CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto* vault = commandGroup(app, "vault", "Vaults");
  auto vaultList = std::make_shared<Common>();
  auto* vl = vault->add_subcommand("list", "List your vaults");
  addCommon(vl, *vaultList, true);
  vl->callback([vaultList, &global] {
    Json vaults = agent::query(global, vaultList->email, vaultList->passwordStdin, {{"op", "vaults"}})["vaults"];
    if (vaultList->json) {
      std::cout << vaults.dump(2) << "\n";
      return;
    }
    // The text form is one line per vault with tabs between the columns. A missing member prints
    // as an empty column, so the column count stays the same.
    for (const auto& v : vaults)
      std::cout << v.value("id", "") << "\t" << v.value("name", "") << "\t" << v.value("kind", "") << "\n";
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
    // The vault filter is part of every request, and is an empty string when --vault was not
    // given.
    Json items = agent::query(global, listArgs->email, listArgs->passwordStdin,
                              {{"op", "items"}, {"vault", listArgs->vault}})["items"];
    if (listArgs->json) {
      std::cout << items.dump(2) << "\n";
      return;
    }
    for (const auto& e : items)
      std::cout << e.value("id", "") << "\t" << e.value("type", "") << "\t" << e.value("title", "") << "\n";
  });

  // Shared by get, create, edit and delete, each of which binds only the options it needs: create
  // has a vault but no id, and only edit binds the revision. The -1 means that no --revision was
  // given.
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
    Json answer = agent::query(global, getArgs->email, getArgs->passwordStdin, {{"op", "item"}, {"id", getArgs->id}});
    // This refers into `answer`, so it must not be read after wipeJson has run on that. The answer
    // nests twice: its "item" is the entry, and the entry's own "item" holds the title, type and
    // fields.
    const Json& entry = answer["item"];
    if (getArgs->json) {
      // The dump goes into a named string, not straight to the stream, so that this copy of the
      // secrets can be overwritten after printing.
      std::string text = entry.dump(2);
      std::cout << text << "\n";
      crypto::wipeMemory(text.data(), text.size());
      client::wipeJson(answer);
      return;
    }
    const Json& item = entry["item"];
    std::cout << "Title: " << item.value("title", std::string()) << "\n";
    std::cout << "Type: " << item.value("type", std::string()) << "\n";
    if (item.contains("fields") && item["fields"].is_object()) {
      // Only string fields appear in the text form; numbers, lists and objects are passed over
      // here and show up with --json.
      for (const auto& [key, value] : item["fields"].items())
        if (value.is_string()) std::cout << key << ": " << value.get<std::string>() << "\n";
    }
    if (auto notes = item.value("notes", std::string()); !notes.empty()) std::cout << "Notes: " << notes << "\n";
    client::wipeJson(answer);
  });

  auto createArgs = std::make_shared<IdArgs>();
  auto* ic = item->add_subcommand("create", "Create an item from JSON on standard input");
  ic->add_option("--vault", createArgs->vault, "Vault id")->required();
  addCommon(ic, *createArgs, false);
  ic->callback([createArgs, &global] {
    ClientSession session(global);
    // Unlocking comes before the item is read because both may arrive on standard input: with the
    // password flag set the password is taken first, and readRestOfStdin gets what is left. In the
    // other order the password would end up in the JSON text.
    SecretInput input(createArgs->passwordStdin);
    session.unlock(input, createArgs->email);
    auto given = readItem(readRestOfStdin());
    auto& c = session.client();
    if (!c.vaults().count(createArgs->vault)) throw UserError("Vault not found");
    std::string id = given.item.value("id", std::string());
    // An id from the input is kept only if no item the client holds uses it. Piping the output of
    // `item get --json` back into create therefore makes a second item with a new id and leaves
    // the first alone.
    if (id.empty() || c.items().count(id)) id = crypto::newId();
    // A blank item of the type, overlaid with what was given, then repaired.
    Json item = items::blankItem(given.item.value("type", std::string("login")), c.accountId(), id, items::nowMs());
    // The overlay works on top-level keys only: a given "fields" object replaces the blank item's
    // whole "fields" and is not merged into it.
    for (auto& [key, value] : given.item.items()) item[key] = value;
    // The loop above may have copied the input's own id over the chosen one, so the id is set
    // again.
    item["id"] = id;
    item = client::item_model::normalizeItem(item);
    auto saved = session.run(c.saveItem(createArgs->vault, std::move(item)));
    // Only the new id goes to standard output, so a script can capture it.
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
    // Throws for an unknown id before anything is saved. The held entry also supplies the vault to
    // save into, so an edit can't move an item.
    const auto& held = findItem(c, editArgs->id);
    // The id on the command line wins over one in the JSON, so input copied from another item
    // still lands on the item that was named.
    given.item["id"] = editArgs->id;
    Json item = c.withPasswordHistory(&held.item, client::item_model::normalizeItem(given.item));
    // The base revision comes from --revision if that is zero or more, else from the JSON entry,
    // else it stays empty. With "revision": 7 in the input and --revision 5, the base is 5; with
    // the input alone it is 7.
    std::optional<std::int64_t> base = given.revision;
    if (editArgs->revision >= 0) base = editArgs->revision;
    try {
      auto saved = session.run(c.saveItem(held.vaultId, std::move(item), base));
      std::cerr << "Saved (revision " << saved.revision << ").\n";
    } catch (const client::ConflictError& e) {
      // A conflict is reported and not retried. The message gives the newest revision, so the user
      // can read the item again and base the edit on that.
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
    // Called only for its exception: an unknown id ends here with "Item not found" and no delete
    // request is made.
    findItem(session.client(), deleteArgs->id);
    session.run(session.client().deleteItem(deleteArgs->id));
    std::cerr << "Deleted.\n";
  });
});

}  // namespace
}  // namespace zqr::cli
