// What the item view and the lists do to one item: read it whole, read its earlier versions,
// trash, restore, archive, star, restore a version, move or copy it to another vault, and empty
// Recently deleted. Each change is a save of the whole item based on the revision the UI showed,
// so a change made meanwhile on another device surfaces as a conflict instead of being overwritten.
#include "bridge/client_holder.hpp"
#include "items/item.hpp"
#include "protocol/errors.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::entryJson;
using zqr::bridge::heldEntry;
using zqr::bridge::holder;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
namespace client = zqr::client;

// Tells TypeScript the shape of the rows that itemVersions builds by hand further down. The four
// key names have to be kept the same in both places, since nothing in this file ties them
// together.
TypeRegistration versionType({.name = "ItemVersionInfo", .ts = "{ revision: number; item: Item; at: string; by: string }"});

// Absent and null both mean that no base was given and leave the choice to the caller. A value
// that is present has to be a JSON integer: 7 is taken, while 7.0 and "7" are refused, because a
// misread revision would base the save on the wrong state.
std::optional<std::int64_t> optionalRevision(const json& args) {
  auto it = args.find("baseRevision");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw zqr::bridge::badArguments("baseRevision must be a whole number");
  return it->get<std::int64_t>();
}

// Takes a real JSON boolean and nothing that merely resembles one: 1, "true" and null are refused
// just like a missing key, so a slip in the UI cannot quietly flip an item's state.
bool requireFlag(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) throw zqr::bridge::badArguments(std::string("Missing true/false argument: ") + key);
  return it->get<bool>();
}

// The shared last step of the commands here that answer an ItemEntry. The id is read from the
// resulting item and not from the request, because moveItem can answer an item with a new id.
json answerEntry(client::ItemEntry e) { return entryJson(e.item.value("id", ""), e); }

// Saves the held item with one change applied, based on the revision the UI showed (default: the
// held one).
void saveChanged(const std::shared_ptr<Call>& call, const std::function<void(json&)>& change) {
  const auto& args = call->args();
  auto& c = holder(*call).client();
  // Tested before the lookup, so that a locked client answers LockedError instead of claiming that
  // the item is missing.
  if (!c.unlocked()) throw zqr::protocol::LockedError();
  const auto itemId = zqr::bridge::requireString(args, "itemId");
  const auto& held = heldEntry(c, itemId);
  // `held` refers to the client's own entry, so the change goes to a copy; nothing in this
  // function alters the held item, whatever becomes of the save.
  json item = held.item;
  change(item);
  // A revision sent by the UI wins over the held one. If the UI showed 5 and the client has since
  // come to hold 7, the base stays 5 and the difference can be noticed; taking 7 would hide the
  // newer change from that check.
  const auto base = optionalRevision(args).value_or(held.revision);
  settle(call, c.saveItem(held.vaultId, std::move(item), base), answerEntry);
}

SyncCommand itemCommand(
    {.name = "item",
     .summary = "One item entry, whole (for the item view); null when the client does not hold it.",
     .args = "{ itemId: string }",
     .result = "ItemEntry | null"},
    [](const json& args, CoreSession& s) -> json {
      const auto id = zqr::bridge::requireString(args, "itemId");
      auto& c = holder(s).client();
      // Looks in the map directly and not through heldEntry, since an id the client does not hold
      // is an ordinary answer here (null) and not an error.
      auto it = c.items().find(id);
      return it == c.items().end() ? json(nullptr) : entryJson(id, it->second);
    });

AsyncCommand itemVersions(
    {.name = "itemVersions",
     .summary = "An item's earlier versions in the service's order, decrypted; versions from before the vault's "
                "last key change and ones that do not decrypt are left out; empty when the item is not held.",
     .args = "{ itemId: string }",
     .result = "ItemVersionInfo[]",
     .errors = {"ApiError"}},
    [](std::shared_ptr<Call> call) {
      // The id is read while the arguments are being put together, so a missing `itemId` throws
      // before the versions are asked for.
      settle(call, holder(*call).client().itemVersions(zqr::bridge::requireString(call->args(), "itemId")),
             [](std::vector<client::ItemVersion> versions) {
               // Starts as an array so that an item without versions gives [] and not null. The
               // rows keep the order received, and each item can be moved out because the lambda
               // owns the list.
               json out = json::array();
               for (auto& v : versions)
                 out.push_back({{"revision", v.revision}, {"item", std::move(v.item)}, {"at", v.at}, {"by", v.by}});
               return out;
             });
    });

// `trashed` is a time and not a flag. It is taken from the core's clock at the moment the change
// is applied; the UI does not send it.
AsyncCommand trashItem(
    {.name = "trashItem",
     .summary = "Moves an item to Recently deleted (`trashed` = now).",
     .args = "{ itemId: string; baseRevision?: number }",
     .result = "ItemEntry",
     .errors = {"Item not found", "ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) { saveChanged(call, [](json& item) { item["trashed"] = zqr::items::nowMs(); }); });

// Writes null instead of erasing the key, so the saved item still has a `trashed` member.
AsyncCommand restoreItem(
    {.name = "restoreItem",
     .summary = "Brings an item back from Recently deleted (`trashed` = null).",
     .args = "{ itemId: string; baseRevision?: number }",
     .result = "ItemEntry",
     .errors = {"Item not found", "ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) { saveChanged(call, [](json& item) { item["trashed"] = nullptr; }); });

AsyncCommand archiveItem(
    {.name = "archiveItem",
     .summary = "Archives (`archived`: true) or unarchives an item.",
     .args = "{ itemId: string; archived: boolean; baseRevision?: number }",
     .result = "ItemEntry",
     .errors = {"Item not found", "ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      // Read before saveChanged, so a bad flag is reported ahead of the lock check and the lookup.
      // The lambda then captures a plain bool and needs nothing more from the call.
      const bool archived = requireFlag(call->args(), "archived");
      saveChanged(call, [archived](json& item) { item["archived"] = archived; });
    });

AsyncCommand favoriteItem(
    {.name = "favoriteItem",
     .summary = "Adds an item to the favourites (`fav`: true) or removes it.",
     .args = "{ itemId: string; fav: boolean; baseRevision?: number }",
     .result = "ItemEntry",
     .errors = {"Item not found", "ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      // The flag is set and not toggled, so sending the same command twice leaves the same mark.
      const bool fav = requireFlag(call->args(), "fav");
      saveChanged(call, [fav](json& item) { item["fav"] = fav; });
    });

// The current item with the content of an earlier version; type, icon, favourite mark, attachments
// and the rest stay as they are now.
json withVersionContent(json current, const json& version) {
  // A key the earlier version lacks is erased, otherwise content added later would survive the
  // restore. If the version has a title and notes and the current item has a title, notes and
  // tags, the result has the old title and notes and no tags. A new kind of content is restored
  // only once its key is in this list.
  for (const char* key : {"title", "fields", "custom", "urls", "notes", "tags"}) {
    if (version.contains(key)) current[key] = version[key];
    else current.erase(key);
  }
  return current;
}

// The parameters are taken by value because the coroutine goes on after the handler that started
// it has returned; references to that handler's locals would dangle after the first wait. The
// shared pointer keeps the client alive meanwhile.
asio::awaitable<client::ItemEntry> restoreVersionTask(std::shared_ptr<client::VaultClient> c, std::string itemId,
                                                      std::int64_t revision, std::optional<std::int64_t> base) {
  auto versions = co_await c->itemVersions(itemId);
  // Points into `versions`, which lives in the coroutine's frame and is not changed after the
  // fetch, so the pointer stays valid up to its last use below.
  const client::ItemVersion* chosen = nullptr;
  for (const auto& v : versions)
    if (v.revision == revision) chosen = &v;
  if (!chosen) throw std::runtime_error("That version is not available.");
  const auto& held = heldEntry(*c, itemId);  // looked up again: the wait may have changed it
  // Both the item as it is now and the restored one are handed over, because the current password
  // can only be kept if it is noted before the old fields replace it.
  json next = c->withPasswordHistory(&held.item, withVersionContent(held.item, chosen->item));
  // Copied out before the save can suspend: `held` refers to the client's own entry, which may
  // change or disappear during that wait.
  const auto vaultId = held.vaultId;
  const auto heldRevision = held.revision;
  // Without a `baseRevision` the revision found after the wait counts: an item that went from 4 to
  // 5 while the versions were loading is saved on 5. With `baseRevision` 4 the base stays 4.
  co_return co_await c->saveItem(vaultId, std::move(next), base.value_or(heldRevision));
}

AsyncCommand restoreVersion(
    {.name = "restoreVersion",
     .summary = "Saves the item with the title, fields, custom fields, websites, notes and tags of an earlier "
                "version (everything else kept), adding the current password to the history when it differs.",
     .args = "{ itemId: string; revision: number; baseRevision?: number }",
     .result = "ItemEntry",
     .errors = {"Item not found", "That version is not available.", "ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto itemId = zqr::bridge::requireString(args, "itemId");
      auto rev = args.find("revision");
      if (rev == args.end() || !rev->is_number_integer()) throw zqr::bridge::badArguments("Missing whole-number argument: revision");
      auto c = zqr::bridge::unlockedClient(call->session());
      // Called for its exception alone, the result being dropped: an item that is not held is
      // refused before its versions are fetched.
      heldEntry(*c, itemId);
      settle(call, restoreVersionTask(c, itemId, rev->get<std::int64_t>(), optionalRevision(args)), answerEntry);
    });

AsyncCommand moveItem(
    {.name = "moveItem",
     .summary = "Moves (a new id; the original is deleted) or copies (attachments uploaded again) an item into "
                "another vault, re-encrypted with its key. A retry passes the same `idem` and `newId`: the create "
                "uses `idem` + \":create\" and the delete `idem` + \":delete\".",
     .args = "{ itemId: string; targetVaultId: string; copy?: boolean; idem?: string; newId?: string }",
     .result = "ItemEntry",
     .errors = {"Item not found", "Vault not found", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto itemId = zqr::bridge::requireString(args, "itemId");
      auto target = zqr::bridge::requireString(args, "targetVaultId");
      bool copy = false;
      // requireFlag refuses null, so it is asked only when a value is there. Left out or null
      // means move, true means copy, and "yes" is an error.
      if (auto it = args.find("copy"); it != args.end() && !it->is_null()) copy = requireFlag(args, "copy");
      client::MoveOptions options;
      options.idem = zqr::bridge::optionalString(args, "idem");
      options.newId = zqr::bridge::optionalString(args, "newId");
      auto& c = holder(*call).client();
      // The lock comes first here too, so that a locked client is not reported as a missing vault.
      if (!c.unlocked()) throw zqr::protocol::LockedError();
      if (!c.vaults().count(target)) throw zqr::protocol::NotFoundError("Vault not found");
      settle(call, c.moveItem(itemId, target, copy, options), answerEntry);
    });

asio::awaitable<json> emptyTrashTask(std::shared_ptr<client::VaultClient> c) {
  // Ids first: each delete changes the item map.
  std::vector<std::string> deletable;
  std::size_t skipped = 0;
  // Trashed items in vaults outside the collection are passed over without being counted, so
  // `skipped` stands only for visible items whose vault withholds the `delete` right.
  for (const auto& [id, e] : c->items()) {
    if (!c->inCollection(e.vaultId) || !zqr::items::isTrashed(e.item)) continue;
    if (c->can(e.vaultId, "delete")) deletable.push_back(id);
    else ++skipped;
  }
  std::size_t deleted = 0;
  // The deletes run one at a time, and an exception from one leaves the coroutine: those already
  // done stand, the rest are not tried, and no counts are answered.
  for (const auto& id : deletable) {
    // An id that vanished during an earlier wait goes into neither count. Of 6 visible trashed
    // items, with 2 lacking the right and 1 gone meanwhile, the answer is 3 deleted and 2 skipped.
    if (!c->items().count(id)) continue;  // gone meanwhile
    co_await c->deleteItem(id);
    ++deleted;
  }
  json out = json::object();
  out["deleted"] = deleted;
  out["skipped"] = skipped;
  co_return out;
}

AsyncCommand emptyTrash(
    {.name = "emptyTrash",
     .summary = "Deletes for good, one after another, every visible item in Recently deleted whose vault grants "
                "`delete`; the others stay and are counted as skipped. Stops at the first failure.",
     .result = "{ deleted: number; skipped: number }",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = zqr::bridge::unlockedClient(call->session());
      settle(call, emptyTrashTask(c), [](json out) { return out; });
    });

}  // namespace
