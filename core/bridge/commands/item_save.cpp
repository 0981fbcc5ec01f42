// The item editor's Save as one command: password history, the save, and the merge when another
// device saved the item meanwhile (client/edited_save.hpp holds the rules). The arguments and the
// answer are typed structs read and written by from_json/to_json.
#include "bridge/client_holder.hpp"
#include "client/edited_save.hpp"

namespace zqr::client {

// The entry an edit started from: the editor passes back the ItemEntry it opened.
void from_json(const nlohmann::json& j, ItemEntry& e) {
  // Found by the JSON library through the namespace of ItemEntry, which is why it stands in
  // zqr::client. A missing `vaultId` becomes an empty text, but the item and the revision are
  // required: without them there is neither a state to compare the edit with nor a revision to
  // base the save on.
  if (!j.is_object() || !j.contains("item") || !j["item"].is_object())
    throw zqr::bridge::badArguments("base must be an item entry");
  e.item = j["item"];
  e.vaultId = j.value("vaultId", std::string());
  auto rev = j.find("revision");
  if (rev == j.end() || !rev->is_number_integer()) throw zqr::bridge::badArguments("base.revision must be a whole number");
  e.revision = rev->get<std::int64_t>();
}

void from_json(const nlohmann::json& j, EditedItem& e) {
  e.vaultId = zqr::bridge::requireString(j, "vaultId");
  if (!j.contains("item") || !j["item"].is_object()) throw zqr::bridge::badArguments("Missing object argument: item");
  e.item = j["item"];
  // Absent or null means a new item, and `base` stays unset. Otherwise get() runs the ItemEntry
  // reader above, so a malformed base fails with that reader's message.
  if (auto b = j.find("base"); b != j.end() && !b->is_null()) e.base = b->get<ItemEntry>();
  for (const char* key : {"addedFiles", "removedFiles"}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_array()) throw zqr::bridge::badArguments(std::string(key) + " must be a list of attachment ids");
    // The key is wrapped in a string_view because comparing two char pointers would compare
    // addresses and not text. A missing or null list leaves the member empty, and entries that are
    // not text are passed over.
    auto& into = std::string_view(key) == "addedFiles" ? e.addedFiles : e.removedFiles;
    for (const auto& id : *it)
      if (id.is_string()) into.push_back(id.get<std::string>());
  }
}

void to_json(nlohmann::json& j, const EditedSave& s) {
  // Indexed by the numeric value of the outcome, so the names must keep the order of the enum; a
  // reordered or added outcome would otherwise be sent under the wrong name or read past the end.
  static constexpr const char* outcomes[] = {"saved", "merged", "conflicts"};
  j = nlohmann::json{{"outcome", outcomes[static_cast<int>(s.outcome)]}};
  if (s.entry) j["entry"] = zqr::bridge::entryJson(s.entry->item.value("id", ""), *s.entry);
  // `current` is dereferenced without a test, so whoever builds a result with this outcome must
  // have set it. `entry`, in contrast, is optional and sent only when present.
  if (s.outcome == EditedSave::Outcome::Conflicts) {
    j["merged"] = s.merged;
    j["current"] = zqr::bridge::entryJson(s.current->item.value("id", ""), *s.current);
    j["conflicts"] = s.conflicts;
  }
}

}  // namespace zqr::client

namespace {

// The optional members mirror the conditions in to_json: `merged`, `current` and `conflicts` come
// together, with the outcome 'conflicts'.
zqr::bridge::TypeRegistration resultType({
    .name = "EditedSave",
    .ts = "{ outcome: 'saved' | 'merged' | 'conflicts'; entry?: ItemEntry; merged?: Item; current?: ItemEntry; "
          "conflicts?: string[] }",
});

zqr::bridge::AsyncCommand saveEditedItem(
    {.name = "saveEditedItem",
     .summary = "Saves the item the editor holds: its password history updated against `base` (the entry the "
                "edit started from; none for a new item), then the save based on `base`'s revision. When another "
                "device saved meanwhile, the three versions are merged (attachments: theirs, less `removedFiles`, "
                "plus `addedFiles`); a merge without conflicts is saved on the newer revision (`merged`), one with "
                "conflicts is answered for the user to review, unsaved (`conflicts`, with the newer entry as "
                "`current`). Attachments in `removedFiles` are deleted once the item is saved.",
     .args = "{ vaultId: string; item: Item; base?: ItemEntry | null; addedFiles?: string[]; removedFiles?: string[] }",
     .result = "EditedSave",
     .errors = {"ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<zqr::bridge::Call> call) {
      // Reading the arguments comes before the lock check, so a malformed edit is reported as such
      // even on a locked client. The edit is then moved into the save, which goes on after this
      // handler has returned.
      auto edit = call->args().get<zqr::client::EditedItem>();
      auto c = zqr::bridge::unlockedClient(call->session());
      zqr::bridge::settle(call, zqr::client::saveEditedItem(c, std::move(edit)),
                          [](zqr::client::EditedSave s) { return nlohmann::json(s); });
    });

}  // namespace
