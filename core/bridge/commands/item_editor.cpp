// What the item editor needs beyond saving: the vaults it may save into, new items from a
// template or as a duplicate, the user's own templates, and attachments copied and removed while
// the dialog is open (uploads are in attachments.cpp).
#include "bridge/client_holder.hpp"
#include "crypto/ids.hpp"
#include "items/item.hpp"
#include "items/templates.hpp"
#include "protocol/errors.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
using zqr::bridge::unlockedClient;
namespace client = zqr::client;

// A template's fields carry a label and a type but no value, and `glyph` may be missing, so the UI
// needs a fallback for it.
TypeRegistration templateType({
    .name = "ItemTemplate",
    .ts = "{ id: string; name: string; color: string; glyph?: string; fields: { label: string; type: string }[] }",
});

// Refuses arrays, strings and null as well as a missing key. The result is a reference into `args`
// and not a copy, so it must not be kept longer than the arguments themselves.
const json& objectMember(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) throw zqr::bridge::badArguments(std::string("Missing object argument: ") + key);
  return *it;
}

SyncCommand creatableVaults(
    {.name = "creatableVaults",
     .summary = "The vaults new items may be saved into (the `create` right), in name order, and the primary "
                "vault's id.",
     .result = "{ vaults: { id: string; name: string; isPrimary: boolean }[]; primaryId: string | null }"},
    [](const json&, CoreSession& s) -> json {
      // Takes the client through ptr() where the other commands here use unlockedClient;
      // accordingly, `locked` is not among this command's declared errors.
      auto c = zqr::bridge::holder(s).ptr();
      json vaults = json::array();
      // Keeps the order of vaultList and leaves out vaults without the `create` right, so the name
      // order the UI relies on has to come from that list.
      for (const auto* v : c->vaultList())
        if (c->can(v->id, "create")) vaults.push_back({{"id", v->id}, {"name", v->name}, {"isPrimary", v->isPrimary}});
      // The primary vault is looked up without asking for the `create` right, so `primaryId` can
      // name a vault that is not in `vaults`. It is null when there is no primary vault.
      const auto* primary = c->primaryVault();
      return {{"vaults", std::move(vaults)}, {"primaryId", primary ? json(primary->id) : json(nullptr)}};
    });

SyncCommand fromTemplate(
    {.name = "itemFromTemplate",
     .summary = "A new custom item made from one of the user's templates, with a new id, by the signed-in account.",
     .args = "{ templateId: string }",
     .result = "Item",
     .errors = {"Template not found", "locked"}},
    [](const json& args, CoreSession& s) -> json {
      auto c = unlockedClient(s);
      const auto id = zqr::bridge::requireString(args, "templateId");
      const json& prefs = c->prefs();
      // The preferences are const here, and indexing a const JSON object by a key it lacks is
      // undefined, so contains() has to come first. The array and object tests let the loop pass
      // over entries of another shape.
      if (prefs.contains("templates") && prefs["templates"].is_array())
        for (const auto& t : prefs["templates"])
          if (t.is_object() && t.value("id", std::string()) == id)
            return zqr::items::itemFromTemplate(t, c->accountId(), zqr::crypto::newId(), zqr::items::nowMs());
      // Reached both when there are no templates at all and when none has the id; the UI gets the
      // same error for the two cases.
      throw zqr::protocol::NotFoundError("Template not found");
    });

SyncCommand duplicate(
    {.name = "duplicateItem",
     .summary = "The editor's starting point for Duplicate: a copy with a new id, \" (copy)\" after the title, no "
                "history, no attachments, stamped now by the signed-in account.",
     .args = "{ item: Item }",
     .result = "Item",
     .errors = {"locked"}},
    [](const json& args, CoreSession& s) -> json {
      // Works on the item the editor passes and not on a held entry. The copy is only answered,
      // not saved here: it becomes a stored item when the editor saves it.
      auto c = unlockedClient(s);
      return zqr::items::duplicateItem(objectMember(args, "item"), c->accountId(), zqr::crypto::newId(),
                                       zqr::items::nowMs());
    });

AsyncCommand saveTemplate(
    {.name = "saveTemplate",
     .summary = "Stores one of the user's templates in the encrypted preferences (replacing the one with its id, "
                "else appending; a missing id gets a new one); names and field names are trimmed and unnamed "
                "fields left out.",
     .args = "{ template: Partial<ItemTemplate> }",
     .result = "ItemTemplate",
     .errors = {"You already have a template with this name.", "Give the template a name.",
                "Give the template at least one field.", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      // Checked here is just that the client is unlocked and that `template` is an object. The
      // rules on names and fields belong to the client's saveTemplate, and its errors reach the UI
      // through settle.
      auto c = unlockedClient(call->session());
      zqr::bridge::settle(call, c->saveTemplate(objectMember(call->args(), "template")), [](json t) { return t; });
    });

AsyncCommand deleteTemplate(
    {.name = "deleteTemplate",
     .summary = "Removes one of the user's templates; items made from it keep their fields.",
     .args = "{ templateId: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      // settle is given no conversion here, unlike in saveTemplate, because the command's answer
      // is null and there is no value to shape.
      auto c = unlockedClient(call->session());
      zqr::bridge::settle(call, c->deleteTemplate(zqr::bridge::requireString(call->args(), "templateId")));
    });

AsyncCommand copy(
    {.name = "copyAttachment",
     .summary = "Downloads and decrypts an attachment, then uploads it again as a new attachment (new id and "
                "key) of another item: what Duplicate does with each file.",
     .args = "{ vaultId: string; itemId: string; file: FileEntry }",
     .result = "FileEntry",
     .errors = {"ApiError", "The file could not be downloaded.", "locked"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto c = unlockedClient(call->session());
      // The three arguments are read inside one call, and C++ does not fix the order in which they
      // are evaluated. When two of them are wrong, callers cannot count on which one the error
      // names.
      zqr::bridge::settle(call,
                          c->copyAttachment(zqr::bridge::requireString(args, "vaultId"),
                                            zqr::bridge::requireString(args, "itemId"), objectMember(args, "file")),
                          [](json entry) { return entry; });
    });

AsyncCommand remove(
    {.name = "deleteAttachment",
     .summary = "Deletes an attachment's stored bytes from the service.",
     .args = "{ fileId: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      // Needs nothing but the file id: neither an item nor a vault is named, so the caller has to
      // see to the item that lists the attachment.
      auto c = unlockedClient(call->session());
      zqr::bridge::settle(call, c->deleteAttachment(zqr::bridge::requireString(call->args(), "fileId")));
    });
}  // namespace
