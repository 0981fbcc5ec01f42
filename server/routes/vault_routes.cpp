// The vault list and vaults themselves: create (private or shared), edit, nest, delete.
#include "clock.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/activity.hpp"
#include "store/key_work.hpp"
#include "store/permissions.hpp"
#include "store/recovery.hpp"
#include "store/team_access.hpp"
#include "store/teams.hpp"
#include "store/vaults.hpp"

#include <set>

namespace zqr::server::routes {

using namespace http;

namespace {

void record(Context &ctx, const char *action, const std::string &vaultId) {
  const auto &p = ctx.principal();
  store::recordActivity(ctx.db(), {p.accountId, p.teamId, action, ctx.ip(), "vault", vaultId});
}

// "work" is one number for the client: with 3 key jobs and recovery upkeep waiting it is 4, as the
// upkeep adds at most 1.
void listVaults(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  // Recovery-key upkeep counts as key work: administrators do it first in every run.
  Json answer = {{"vaults", store::vaultRecords(db, p.accountId)},
                 {"work", store::keyWorkCount(db, p.accountId) + (store::recoveryWorkWaiting(db, p.accountId) ? 1 : 0)},
                 {"escrow", store::escrowWanted(db, p.accountId)}};
  // Without a membership row the answer simply lacks role, status and travel.
  auto st = db.query("SELECT role, status, travel FROM team_members WHERE account_id = ?1", p.accountId);
  if (st.step()) {
    answer["role"] = st.text(0);
    answer["status"] = st.text(1);
    answer["travel"] = st.boolean(2);
  }
  ctx.json(200, answer);
}

// True when `parentId` is `vaultId` or lies below it: nesting there would make a loop.
bool wouldLoop(db::Connection &db, const std::string &vaultId, const std::string &parentId) {
  // Remembers the vaults already visited, so a loop in the stored data cannot keep the walk going
  // forever.
  std::set<std::string> seen;
  std::optional<std::string> current = parentId;
  while (current) {
    // Moving A under C, where C lies in B and B in A, visits C, B and then A, and is refused. A
    // vault given as its own parent is caught on the first round.
    if (*current == vaultId) return true;
    if (!seen.insert(*current).second) return false; // an old loop elsewhere; not ours
    auto st = db.query("SELECT parent_id FROM vaults WHERE id = ?1", *current);
    if (!st.step()) return false;
    // A null parent means the top level is reached, and the walk ends without a loop.
    current = st.optText(0);
  }
  return false;
}

void checkParent(Context &ctx, const std::string &parentId) {
  // A parent the caller cannot manage reads like one that does not exist.
  auto parent = store::findVault(ctx.db(), ctx.principal().accountId, parentId);
  if (!parent || !store::allows(parent->perms, store::kManage))
    badRequest("bad_parent", "That parent vault doesn’t exist or you can’t manage it.");
}

void createVault(Context &ctx) {
  const Json &body = ctx.body();
  const auto &p = ctx.principal();
  std::string id = requireId(body, "id");
  const Json &encMeta = requireEnvelope(body, "encMeta");
  requireBase64(body, "wrappedKey");
  std::string wrappedKey = body.at("wrappedKey").get<std::string>();
  auto wrapSig = optionalSignature(body, "wrapSig");
  std::string kind = optionalString(body, "kind").value_or("private");
  if (kind != "private" && kind != "shared") badRequest("unsupported_kind", "Vaults are private or shared.");
  auto parentId = optionalString(body, "parentId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  std::vector<store::Grant> grants;
  if (kind == "shared") {
    requireSharingAdmin(db, p);
    grants = store::readGrants(db, p.teamId, body.contains("grants") ? body["grants"] : Json::array());
  }
  if (parentId) checkParent(ctx, *parentId);
  {
    auto st = db.query("SELECT 1 FROM vaults WHERE id = ?1", id);
    if (st.step()) throw HttpError(409, "id_taken", "This vault id is already in use.");
  }
  db.execute("INSERT INTO vaults (id, team_id, kind, is_primary, parent_id, enc_meta, created_by, created_at) "
             "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7)",
             id, p.teamId, kind, parentId, encMeta.dump(), p.accountId, nowMs());
  db.execute("INSERT INTO vault_access (vault_id, account_id, perms, wrapped_key, key_version, wrap_sig, wrap_signer) "
             "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6)",
             id, p.accountId, store::kAllPermissions, wrappedKey, wrapSig,
             wrapSig ? std::optional<std::string>(p.accountId) : std::nullopt);
  if (kind == "shared") {
    store::replaceGrants(db, id, grants);
    store::refreshTeamAccess(db, p.teamId);
  }
  record(ctx, "vault.created", id);
  tx.commit();
  ctx.noContent();
}

// Changes only the fields that were sent, in one transaction, so a refused parent also undoes the
// metadata change made before it. The right to manage the vault is checked first.
void updateVault(Context &ctx) {
  const Json &body = ctx.body();
  const auto &p = ctx.principal();
  const std::string &vaultId = ctx.param("vaultId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  store::requireVault(db, p.accountId, vaultId, store::kManage);
  bool changed = false;
  if (body.contains("encMeta")) {
    const Json &encMeta = requireEnvelope(body, "encMeta");
    db.execute("UPDATE vaults SET enc_meta = ?2 WHERE id = ?1", vaultId, encMeta.dump());
    changed = true;
  }
  // Tests whether the field was sent, not its value: false is stored and counts as a change.
  if (auto travelSafe = optionalBool(body, "travelSafe")) {
    db.execute("UPDATE vaults SET travel_safe = ?2 WHERE id = ?1", vaultId, *travelSafe);
    changed = true;
  }
  // A missing field leaves the vault where it is, while null moves it, so presence has to be
  // tested apart from the value.
  if (body.contains("parentId")) {
    auto parentId = optionalString(body, "parentId"); // null: to the top level
    if (parentId) {
      // Comes before the loop check, so the chain of parents is walked only from a vault the
      // caller can manage.
      checkParent(ctx, *parentId);
      if (wouldLoop(db, vaultId, *parentId))
        badRequest("bad_parent", "A vault can’t be placed inside itself or one of its own vaults.");
    }
    db.execute("UPDATE vaults SET parent_id = ?2 WHERE id = ?1", vaultId, parentId);
    changed = true;
  }
  if (!changed) badRequest("missing_field", "The request changes nothing.");
  record(ctx, "vault.updated", vaultId);
  tx.commit();
  ctx.noContent();
}

void deleteVault(Context &ctx) {
  const auto &p = ctx.principal();
  const std::string &vaultId = ctx.param("vaultId");
  auto &db = ctx.db();
  std::vector<std::string> fileIds;
  {
    db::Transaction tx(db);
    auto vault = store::requireVault(db, p.accountId, vaultId, store::kManage);
    // The primary vault holds the preferences and is where the account starts; without
    // it the client could not load.
    if (vault.isPrimary) throw HttpError(409, "primary_vault", "Your first vault, Private, can’t be deleted.");
    fileIds = store::deleteVaultRows(db, vaultId);
    record(ctx, "vault.deleted", vaultId);
    tx.commit();
  }
  // The bytes go once the rows' removal is committed (with the request's stored answer,
  // when it has a key): a rollback must find them still there.
  db.afterCommit([&files = ctx.services().files, fileIds] {
    for (const auto &id : fileIds) files.remove(id);
  });
  ctx.noContent();
}

} // namespace

void addVaultRoutes(Router &router) {
  router.add("GET", "/v1/vaults", listVaults);
  // A shared vault's repeat needs the caller to still be an administrator.
  router.add("POST", "/v1/vaults", createVault, {.guard = [](Context &ctx) {
               // The default for a missing "kind" must stay the same as in createVault, or the two
               // would disagree on which requests need an administrator.
               if (optionalString(ctx.body(), "kind").value_or("private") == "shared")
                 requireSharingAdmin(ctx.db(), ctx.principal());
             }});
  // Guard and handler ask for the same right, kManage; change them together.
  router.add("PATCH", "/v1/vaults/{vaultId}", updateVault, {.guard = vaultGuard(store::kManage)});
  router.add("DELETE", "/v1/vaults/{vaultId}", deleteVault, {.guard = vaultGuard(store::kManage)});
}

} // namespace zqr::server::routes
