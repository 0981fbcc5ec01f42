// Item sync, writes with revision checks, deletions (kept as tombstones) and history.
#include "clock.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/activity.hpp"
#include "store/item_listing.hpp"
#include "store/items.hpp"
#include "store/permissions.hpp"
#include "store/vaults.hpp"

#include <charconv>
#include <memory>

namespace zqr::server::routes {

using namespace http;

namespace {

store::ItemWrite readWrite(const Json &body, const std::string &id) {
  store::ItemWrite w;
  w.id = id;
  w.encOverview = requireEnvelope(body, "encOverview");
  w.encDetails = requireEnvelope(body, "encDetails");
  w.keyVersion = requireInt(body, "keyVersion");
  if (w.keyVersion < 1) badField("keyVersion"); // versions start at 1: no vault's key is stale by it
  w.trashed = optionalBool(body, "trashed").value_or(false);
  return w;
}

void checkKeyVersion(db::Connection &db, const store::VaultView &vault, std::int64_t keyVersion) {
  if (keyVersion != vault.keyVersion)
    throw HttpError(409, "stale_key", "This vault’s key has changed. Reload and try again.");
  // Someone who lost access still holds the current key until the rotation: nothing new is
  // stored under it meanwhile.
  auto st = db.query("SELECT rotate_pending FROM vaults WHERE id = ?1", vault.id);
  if (st.step() && st.boolean(0))
    throw HttpError(409, "rotation_pending", "This vault is getting a new key. Try again in a moment.");
}

[[noreturn]] void conflict(const Json &current, const char *detail) {
  throw HttpError(409, "conflict", detail, {{"current", current}});
}

[[noreturn]] void itemNotFound() { notFound("This item doesn’t exist or you can’t open it."); }

// The item with its vault as the caller sees it; an item in a vault the caller cannot
// open reads exactly like a missing one.
std::pair<store::ItemRow, store::VaultView> requireItem(db::Connection &db, const std::string &accountId,
                                                        const std::string &itemId) {
  auto item = store::loadItem(db, itemId);
  if (!item) itemNotFound();
  auto vault = store::findVault(db, accountId, item->vaultId);
  if (!vault || !store::allows(vault->perms, store::kView)) itemNotFound();
  return {std::move(*item), std::move(*vault)};
}

void requirePerms(const store::VaultView &vault, std::int64_t required) {
  if ((vault.perms & required) != required) forbidden("You don’t have permission to do that in this vault.");
}

// Guard of the routes addressed by item: the caller still holds the item with `required`.
Handler itemGuard(std::int64_t required) {
  return [required](Context &ctx) {
    auto [item, vault] = requireItem(ctx.db(), ctx.principal().accountId, ctx.param("itemId"));
    if (!item.deleted) requirePerms(vault, required);
  };
}

std::int64_t parseSince(const std::optional<std::string> &text) {
  if (!text || text->empty()) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < 0)
    badRequest("bad_since", "“since” must be a revision number.");
  return value;
}

// An optional page size: a positive whole number of records.
std::optional<std::int64_t> parseLimit(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < 1)
    badRequest("bad_limit", "“limit” must be a positive number of items.");
  return value;
}

// Whether the records carry `encOverview`: absent or "true" yes, "false" no.
bool parseOverview(const std::optional<std::string> &text) {
  if (!text || *text == "true") return true;
  if (*text == "false") return false;
  badRequest("bad_overview", "“overview” must be true or false.");
}

// Records per page of a streamed sync: small enough that the first bytes leave soon,
// large enough that the per-query cost does not show.
constexpr std::int64_t kListingPage = 250;

void listItems(Context &ctx) {
  auto &db = ctx.db();
  std::int64_t since = parseSince(ctx.query("since"));
  auto limit = parseLimit(ctx.query("limit"));
  const bool overviews = parseOverview(ctx.query("overview"));
  auto vault = store::requireVault(db, ctx.principal().accountId, ctx.param("vaultId"), store::kView);
  // vault.revision was read first: records written after it carry higher numbers and
  // reach the caller in its next sync, so the answer never skips one.
  std::int64_t upTo = vault.revision;
  std::optional<bool> more;
  if (limit) {
    // A page ends at its last record's revision, which is where the caller continues.
    auto end = store::pageEnd(db, vault.id, since, upTo, *limit);
    more = end.has_value();
    if (end) upTo = *end;
  }
  auto listing = std::make_shared<store::ItemListing>(vault.id, since, upTo, kListingPage, more, overviews);
  auto size = listing->size(db);
  if (size.count < kListingPage) {
    std::string text;
    while (listing->next(db, text)) {
    }
    ctx.jsonText(200, std::move(text));
    return;
  }
  // A large sync is streamed page by page: the caller starts reading while the rest is
  // still being read from the database.
  auto &pool = ctx.services().db;
  // Room for a whole page up front: growing a page's text step by step copied it several times.
  const std::size_t pageBytes = size.bytes / static_cast<std::size_t>(size.count) * kListingPage + 4096;
  ctx.streamJson(
      [listing, &pool, pageBytes](std::string &out) {
        out.reserve(pageBytes);
        auto conn = pool.acquire();
        return listing->next(*conn, out);
      },
      size.bytes);
}

void createItem(Context &ctx) {
  const Json &body = ctx.body();
  const auto &p = ctx.principal();
  std::string id = requireId(body, "id");
  auto write = readWrite(body, id);
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto vault = store::requireVault(db, p.accountId, ctx.param("vaultId"), store::kCreate);
  checkKeyVersion(db, vault, write.keyVersion);
  if (auto existing = store::loadItem(db, id)) {
    auto holder = store::findVault(db, p.accountId, existing->vaultId);
    if (holder && existing->vaultId == vault.id && !existing->deleted)
      conflict(existing->record, "This item already exists.");
    throw HttpError(409, "id_taken", "This item id is already in use.");
  }
  Json stored = store::writeItem(db, vault.id, write, p.accountId, std::nullopt);
  store::recordActivity(db, {p.accountId, p.teamId, "item.created", ctx.ip(), "item", id});
  tx.commit();
  ctx.json(200, stored);
}

void updateItem(Context &ctx) {
  const Json &body = ctx.body();
  const auto &p = ctx.principal();
  const std::string &itemId = ctx.param("itemId");
  if (auto bodyId = optionalString(body, "id"); bodyId && *bodyId != itemId)
    badRequest("bad_field", "The item id in the body doesn’t match the address.");
  auto write = readWrite(body, itemId);
  std::int64_t base = requireInt(body, "revision");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto [item, vault] = requireItem(db, p.accountId, itemId);
  if (item.deleted) conflict(item.record, "This item was deleted on another device.");
  requirePerms(vault, store::kEdit);
  // Moving to or out of the trash is a deletion right, not an edit.
  if (write.trashed != item.trashed) requirePerms(vault, store::kDelete);
  if (base != item.revision) conflict(item.record, "This item changed on another device.");
  checkKeyVersion(db, vault, write.keyVersion);
  Json stored = store::writeItem(db, vault.id, write, p.accountId, item);
  tx.commit();
  ctx.json(200, stored);
}

void deleteItem(Context &ctx) {
  const auto &p = ctx.principal();
  const std::string &itemId = ctx.param("itemId");
  auto &db = ctx.db();
  std::vector<std::string> fileIds;
  {
    db::Transaction tx(db);
    auto [item, vault] = requireItem(db, p.accountId, itemId);
    if (item.deleted) {
      ctx.noContent(); // already gone: deleting again changes nothing
      return;
    }
    requirePerms(vault, store::kDelete);
    {
      auto st = db.query(std::string("SELECT ") + files::kStoredObject + " FROM files WHERE item_id = ?1 AND vault_id = ?2",
                         itemId, vault.id);
      while (st.step()) fileIds.push_back(st.text(0));
    }
    db.execute("DELETE FROM files WHERE item_id = ?1 AND vault_id = ?2", itemId, vault.id);
    store::tombstoneItem(db, item, p.accountId);
    store::recordActivity(db, {p.accountId, p.teamId, "item.deleted", ctx.ip(), "item", itemId});
    tx.commit();
  }
  // The bytes go once the rows' removal is committed (with the request's stored answer,
  // when it has a key): a rollback must find them still there.
  db.afterCommit([&files = ctx.services().files, fileIds] {
    for (const auto &id : fileIds) files.remove(id);
  });
  ctx.noContent();
}

void listVersions(Context &ctx) {
  auto &db = ctx.db();
  auto [item, vault] = requireItem(db, ctx.principal().accountId, ctx.param("itemId"));
  Json versions = Json::array();
  auto st = db.query("SELECT revision, enc_details, key_version, created_at, created_by FROM item_versions "
                     "WHERE item_id = ?1 ORDER BY revision DESC",
                     item.id);
  while (st.step()) {
    versions.push_back({{"revision", st.int64(0)},
                        {"encDetails", Json::parse(st.text(1))},
                        {"keyVersion", st.int64(2)},
                        {"createdAt", isoTime(st.int64(3))},
                        {"createdBy", st.text(4)}});
  }
  ctx.json(200, {{"versions", versions}});
}

} // namespace

void addItemRoutes(Router &router) {
  router.add("GET", "/v1/vaults/{vaultId}/items", listItems);
  router.add("POST", "/v1/vaults/{vaultId}/items", createItem, {.guard = vaultGuard(store::kCreate)});
  router.add("PUT", "/v1/items/{itemId}", updateItem, {.guard = itemGuard(store::kEdit)});
  router.add("DELETE", "/v1/items/{itemId}", deleteItem, {.guard = itemGuard(store::kDelete)});
  router.add("GET", "/v1/items/{itemId}/versions", listVersions);
}

} // namespace zqr::server::routes
