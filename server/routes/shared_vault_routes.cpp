// Shared vaults: access grants, sharing a private vault, the key-work list, handing out
// the vault key, replacing it (rotation), and deleting a vault nobody can open.
#include "clock.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/activity.hpp"
#include "store/key_work.hpp"
#include "store/permissions.hpp"
#include "store/team_access.hpp"
#include "store/teams.hpp"
#include "store/vaults.hpp"

#include <map>
#include <set>

namespace zqr::server::routes {

using namespace http;

namespace {

// Rotation bodies carry every item of the vault once more (about 5 000 typical items).
// It stays below the attachment upload's limit, the largest, which the HTTP library
// itself enforces.
constexpr std::size_t kRotateBodyLimit = 12u * 1024 * 1024;

void record(Context &ctx, const char *action, const std::string &kind, const std::string &id) {
  const auto &p = ctx.principal();
  store::recordActivity(ctx.db(), {p.accountId, p.teamId, action, ctx.ip(), kind, id});
}

[[noreturn]] void staleKey() {
  throw HttpError(409, "stale_key", "This vault’s key has changed. Reload and try again.");
}
[[noreturn]] void membersChanged() {
  throw HttpError(409, "members_changed", "The people who can use this vault changed. Reload and try again.");
}
[[noreturn]] void itemsChanged() {
  throw HttpError(409, "items_changed", "This vault’s items changed. Reload and try again.");
}

store::VaultView requireShared(db::Connection &db, const Principal &p, const std::string &vaultId,
                               std::int64_t required) {
  auto vault = store::requireVault(db, p.accountId, vaultId, required);
  if (vault.kind != "shared") badRequest("not_shared", "This vault isn’t shared.");
  return vault;
}

// Key work is done by people who manage the vault and hold its current key.
store::VaultView requireKeyHolder(db::Connection &db, const Principal &p, const std::string &vaultId) {
  auto vault = requireShared(db, p, vaultId, store::kManage);
  if (!vault.holdsKey) forbidden("You don’t have this vault’s current key.");
  return vault;
}

// The guard form of the check. handOutKeys and rotate make it again inside their transaction,
// because access or the key may change in between.
Handler keyHolderGuard() {
  return [](Context &ctx) { requireKeyHolder(ctx.db(), ctx.principal(), ctx.param("vaultId")); };
}

void getAccess(Context &ctx) {
  auto &db = ctx.db();
  auto vault = store::requireVault(db, ctx.principal().accountId, ctx.param("vaultId"), store::kManage);
  ctx.json(200, {{"grants", store::grantsOf(db, vault.id)}});
}

void putAccess(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto vault = requireShared(db, p, ctx.param("vaultId"), store::kManage);
  // A missing grants field is passed on as null for readGrants to judge. Access is refreshed after
  // the grants are replaced and in the same transaction, so the two change together.
  auto grants = store::readGrants(db, p.teamId, ctx.body().contains("grants") ? ctx.body()["grants"] : Json());
  store::replaceGrants(db, vault.id, grants);
  store::refreshTeamAccess(db, p.teamId);
  record(ctx, "vault.access_changed", "vault", vault.id);
  tx.commit();
  ctx.noContent();
}

void shareVault(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto vault = store::requireVault(db, p.accountId, ctx.param("vaultId"), store::kManage);
  requireSharingAdmin(db, p);
  if (vault.kind == "shared") throw HttpError(409, "already_shared", "This vault is already shared.");
  if (vault.isPrimary) throw HttpError(409, "primary_vault", "Your first vault, Private, can’t be shared.");
  auto grants = store::readGrants(db, p.teamId, ctx.body().contains("grants") ? ctx.body()["grants"] : Json());
  // The vault becomes shared before its grants are written and access is refreshed, so both steps
  // work on a shared vault. Its key and key version stay as they are; people who gain access
  // receive the key later through handOutKeys.
  db.execute("UPDATE vaults SET kind = 'shared', team_id = ?2 WHERE id = ?1", vault.id, p.teamId);
  store::replaceGrants(db, vault.id, grants);
  store::refreshTeamAccess(db, p.teamId);
  record(ctx, "vault.access_changed", "vault", vault.id);
  tx.commit();
  ctx.noContent();
}

void getMembers(Context &ctx) {
  auto &db = ctx.db();
  auto vault = store::requireVault(db, ctx.principal().accountId, ctx.param("vaultId"), store::kView);
  ctx.json(200, store::vaultMembers(db, vault.id));
}

// The accounts that may receive this vault's key (they have access), and whether each
// holds the current key.
std::map<std::string, bool> keyRecipients(db::Connection &db, const std::string &vaultId) {
  std::map<std::string, bool> out;
  // Absent and false differ: an account without rights isn't listed at all, while false means it
  // has access but no current key. With the vault at version 4, a row still at version 3 gives
  // false.
  auto st = db.query("SELECT a.account_id, a.wrapped_key IS NOT NULL AND a.key_version = v.key_version "
                     "FROM vault_access a JOIN vaults v ON v.id = a.vault_id WHERE a.vault_id = ?1 AND a.perms <> 0",
                     vaultId);
  while (st.step()) out[st.text(0)] = st.boolean(1);
  return out;
}

struct SealedKey {
  std::string accountId;
  std::string wrappedKey;
  std::optional<std::string> wrapSig; // the sender's signature, checked by the recipient
};

// An empty list is accepted. A repeated account is refused, since its later key would overwrite
// the earlier one. The wrapped key is checked to be base64 but kept as the text that was sent.
std::vector<SealedKey> readSealedKeys(const Json &body, const char *field) {
  if (!body.contains(field) || !body[field].is_array()) badField(field);
  std::vector<SealedKey> out;
  std::set<std::string> seen;
  for (const auto &k : body[field]) {
    if (!k.is_object()) badField(field);
    SealedKey s{requireString(k, "accountId"), requireString(k, "wrappedKey"), optionalSignature(k, "wrapSig")};
    requireBase64(k, "wrappedKey");
    if (!seen.insert(s.accountId).second) badField(field);
    out.push_back(std::move(s));
  }
  return out;
}

// Only updates, never inserts: without an access row nothing is stored and nothing reports it, so
// callers first check each account against keyRecipients. The signer is written only along with a
// signature, so the two columns are set or null together.
void storeSealedKey(db::Connection &db, const std::string &vaultId, const SealedKey &k, std::int64_t keyVersion,
                    const std::string &sender) {
  db.execute("UPDATE vault_access SET wrapped_key = ?3, key_version = ?4, wrap_sig = ?5, wrap_signer = ?6 "
             "WHERE vault_id = ?1 AND account_id = ?2",
             vaultId, k.accountId, k.wrappedKey, keyVersion, k.wrapSig,
             k.wrapSig ? std::optional<std::string>(sender) : std::nullopt);
}

void handOutKeys(Context &ctx) {
  const auto &p = ctx.principal();
  const Json &body = ctx.body();
  std::int64_t keyVersion = requireInt(body, "keyVersion");
  if (keyVersion < 1) badField("keyVersion");
  auto keys = readSealedKeys(body, "keys");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto vault = requireKeyHolder(db, p, ctx.param("vaultId"));
  // Without this check a key sealed from version 3 could be stored as version 4 after another
  // client's rotation, and its recipient would be listed as a holder without having the current
  // key.
  if (keyVersion != vault.keyVersion) staleKey();
  auto recipients = keyRecipients(db, vault.id);
  for (const auto &k : keys)
    if (!recipients.count(k.accountId)) membersChanged();
  for (const auto &k : keys) {
    storeSealedKey(db, vault.id, k, vault.keyVersion, p.accountId);
    // The recipients map still shows the state before these writes, so only accounts that had no
    // current key get an activity entry; sealing again to a holder replaces the copy without one.
    if (!recipients.at(k.accountId)) record(ctx, "vault.key_shared", "account", k.accountId);
  }
  tx.commit();
  ctx.noContent();
}

struct RotatedItem {
  std::string id;
  Json encOverview;
  Json encDetails;
  std::optional<std::int64_t> revision; // the revision the client re-encrypted, when it says
};

// Replaces the vault key: every live item re-encrypted, the key sealed to everyone who
// holds the current one (and, optionally, to people waiting for it). Refused when the
// key, the items or the people changed since the client read them, so two clients can
// never both rotate from the same version.
void rotate(Context &ctx) {
  const auto &p = ctx.principal();
  const Json &body = ctx.body();
  std::int64_t from = requireInt(body, "fromKeyVersion");
  const Json &encMeta = requireEnvelope(body, "encMeta");
  auto sealed = readSealedKeys(body, "members");
  if (!body.contains("items") || !body["items"].is_array()) badField("items");
  std::vector<RotatedItem> items;
  std::set<std::string> itemIds;
  for (const auto &it : body["items"]) {
    if (!it.is_object()) badField("items");
    RotatedItem r{requireString(it, "id"), requireEnvelope(it, "encOverview"), requireEnvelope(it, "encDetails"),
                  optionalInt(it, "revision")};
    // The size comparison further down relies on distinct ids. With live items a and b, a body
    // listing a twice would have the right count and each entry would be found, yet b would stay
    // under the old key.
    if (!itemIds.insert(r.id).second) badField("items");
    items.push_back(std::move(r));
  }
  auto vaultRevision = optionalInt(body, "revision");

  auto &db = ctx.db();
  db::Transaction tx(db);
  auto vault = requireKeyHolder(db, p, ctx.param("vaultId"));
  if (from != vault.keyVersion) staleKey();
  if (vaultRevision && *vaultRevision != vault.revision) itemsChanged();
  std::map<std::string, std::int64_t> live;
  {
    auto st = db.query("SELECT id, revision FROM items WHERE vault_id = ?1 AND deleted = 0", vault.id);
    while (st.step()) live[st.text(0)] = st.int64(1);
  }
  // Equal counts, distinct ids and every id found together mean that the body covers exactly the
  // live items; deleted ones aren't in the map. An item sent without a revision is matched by id
  // alone.
  if (live.size() != items.size()) itemsChanged();
  for (const auto &it : items) {
    auto found = live.find(it.id);
    if (found == live.end() || (it.revision && *it.revision != found->second)) itemsChanged();
  }
  auto recipients = keyRecipients(db, vault.id);
  std::set<std::string> sealedTo;
  for (const auto &k : sealed) {
    if (!recipients.count(k.accountId)) membersChanged();
    sealedTo.insert(k.accountId);
  }
  // Each holder of the current key must be sealed to, while people still waiting may be left out.
  // If A and B hold it and C waits, a body for A and B passes, and one for A and C is refused
  // because B would lose the key.
  for (const auto &[accountId, holds] : recipients)
    if (holds && !sealedTo.count(accountId)) membersChanged();

  // The version moves up by one, so a second client that also started from the old version fails
  // the check above once this commits.
  std::int64_t next = vault.keyVersion + 1;
  db.execute("UPDATE vaults SET key_version = ?2, enc_meta = ?3, rotate_pending = 0 WHERE id = ?1", vault.id, next,
             encMeta.dump());
  for (const auto &it : items) {
    std::int64_t revision = store::nextRevision(db, vault.id);
    db.execute("UPDATE items SET enc_overview = ?2, enc_details = ?3, key_version = ?4, revision = ?5 WHERE id = ?1",
               it.id, it.encOverview.dump(), it.encDetails.dump(), next, revision);
  }
  // Must come before the clearing update below, which spares just the rows already at the new
  // version. Going from 4 to 5, a member sealed to is at 5 and keeps the key, while a row still at
  // 4 is emptied.
  for (const auto &k : sealed)
    storeSealedKey(db, vault.id, k, next, p.accountId);
  // Anyone not sealed to keeps no usable copy: their old key opens nothing new.
  db.execute("UPDATE vault_access SET wrapped_key = NULL, key_version = 0, wrap_sig = NULL, wrap_signer = NULL "
             "WHERE vault_id = ?1 AND key_version <> ?2",
             vault.id, next);
  record(ctx, "vault.key_rotated", "vault", vault.id);
  tx.commit();
  ctx.noContent();
}

void keyWork(Context &ctx) { ctx.json(200, store::keyWorkFor(ctx.db(), ctx.principal().accountId)); }

// An administrator removes a shared vault of the organisation whose key nobody holds.
void deleteOrphan(Context &ctx) {
  const auto &p = ctx.principal();
  const std::string &vaultId = ctx.param("vaultId");
  auto &db = ctx.db();
  std::vector<std::string> fileIds;
  {
    db::Transaction tx(db);
    auto admin = store::requireAdmin(db, p.accountId);
    {
      // Bound to the administrator's own team and to shared vaults: another team's vault or a
      // private one reads like a vault that doesn't exist.
      auto st = db.query("SELECT 1 FROM vaults WHERE id = ?1 AND team_id = ?2 AND kind = 'shared'", vaultId,
                         admin.teamId);
      if (!st.step()) notFound("This vault doesn’t exist.");
    }
    {
      // Counts current copies whatever the rights on the row, unlike keyRecipients, so an account
      // with no rights left still blocks the deletion if its row has the current key. Older copies
      // don't count: at version 5, a vault with rows only at 4 can be deleted.
      auto st = db.query("SELECT count(*) FROM vault_access a JOIN vaults v ON v.id = a.vault_id "
                         "WHERE a.vault_id = ?1 AND a.wrapped_key IS NOT NULL AND a.key_version = v.key_version",
                         vaultId);
      st.step();
      if (st.int64(0) > 0)
        throw HttpError(409, "has_key_holders", "People can still open this vault, so it can’t be deleted here.");
    }
    fileIds = store::deleteVaultRows(db, vaultId);
    record(ctx, "vault.deleted", "vault", vaultId);
    tx.commit();
  }
  // The bytes go once the rows' removal is committed (with the request's stored answer,
  // when it has a key): a rollback must find them still there.
  db.afterCommit([&files = ctx.services().files, fileIds] {
    // The id list is copied into the callback, which may run after this function has returned;
    // files is held by reference, so the services must outlive the callback.
    for (const auto &id : fileIds) files.remove(id);
  });
  ctx.noContent();
}

} // namespace

// getAccess and getMembers check the right in the handler alone; the routes that change something
// have a guard and check again inside their transaction.
void addSharedVaultRoutes(Router &router) {
  router.add("GET", "/v1/vaults/{vaultId}/access", getAccess);
  router.add("PUT", "/v1/vaults/{vaultId}/access", putAccess, {.guard = vaultGuard(store::kManage)});
  router.add("POST", "/v1/vaults/{vaultId}/share", shareVault, {.guard = vaultGuard(store::kManage)});
  router.add("GET", "/v1/vaults/{vaultId}/members", getMembers);
  router.add("POST", "/v1/vaults/{vaultId}/keys", handOutKeys, {.guard = keyHolderGuard()});
  router.add("POST", "/v1/vaults/{vaultId}/rotate", rotate, {.maxBody = kRotateBodyLimit, .guard = keyHolderGuard()});
  router.add("GET", "/v1/team/key-work", keyWork);
  router.add("DELETE", "/v1/team/vaults/{vaultId}", deleteOrphan, {.guard = adminGuard()});
}

} // namespace zqr::server::routes
