// Administering the people of an organisation: confirming their keys, suspending,
// reactivating, changing roles, removing (or withdrawing an invitation), Travel Mode.
// Every change recomputes vault access, which feeds the key-work list.
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/key_set.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/team_access.hpp"
#include "store/teams.hpp"

namespace zqr::server::routes {

using namespace http;

namespace {

// Required size of keySig, compared with what requireBase64 returns, not with the length of the
// text in the body.
constexpr std::size_t kSignatureBytes = 64;

// Names the caller as the one who acted. Call it before tx.commit(), as the handlers here do, so
// that the entry is kept only if the change is.
void record(Context &ctx, const std::string &teamId, const char *action, const std::string &kind,
            const std::string &id, Json meta = nullptr) {
  store::recordActivity(ctx.db(),
                        {ctx.principal().accountId, teamId, action, ctx.ip(), kind, id, {}, std::move(meta)});
}

// The member an administrator changes: in the administrator's organisation (else 404),
// never the owner (whose row nobody changes, 403).
store::Member changeableMember(db::Connection &db, const store::Member &admin, const std::string &accountId) {
  auto target = store::requireMember(db, admin.teamId, accountId);
  if (target.role == "owner") forbidden("The owner’s membership can’t be changed.");
  return target;
}

// The owner's signed role statement that may come with a confirmation or a role change: stored
// as sent (members' clients check it against the owner's keys they pinned), with a version
// above the member's last one.
struct RoleStatement {
  std::string sig;
  std::int64_t version = 0;
};
std::optional<RoleStatement> readRoleStatement(const Json &body, const store::Member &admin,
                                               db::Connection &db, const std::string &accountId) {
  if (!body.contains("roleSig")) return std::nullopt;
  if (requireBase64(body, "roleSig").size() != kSignatureBytes) badField("roleSig");
  RoleStatement statement{body.at("roleSig").get<std::string>(), requireInt(body, "roleVersion")};
  if (admin.role != "owner") forbidden("Only the owner signs administrators’ roles.");
  auto st = db.query("SELECT role_version FROM team_members WHERE team_id = ?1 AND account_id = ?2", admin.teamId,
                     accountId);
  if (st.step() && statement.version <= st.int64(0)) badField("roleVersion");
  return statement;
}

void storeRoleStatement(db::Connection &db, const std::string &teamId, const std::string &accountId,
                        const std::optional<RoleStatement> &statement) {
  if (!statement) return;
  db.execute("UPDATE team_members SET role_sig = ?3, role_version = ?4 WHERE team_id = ?1 AND account_id = ?2", teamId,
             accountId, statement->sig, statement->version);
}

// Whether `keySig`, by the holder of `signerSign`, signs this member's published keys.
bool keySigVerifies(db::Connection &db, const std::string &teamId, const std::string &accountId,
                    const std::string &keySig, const std::string &signerSign) {
  auto st = db.query("SELECT public_keys FROM accounts WHERE id = ?1", accountId);
  st.step();
  Json keys = Json::parse(st.text(0));
  const std::string message =
      crypto::keySignatureMessage(teamId, accountId, keys.value("box", ""), keys.value("sign", ""));
  try {
    return crypto::verifyDetached(crypto::textBytes(message), keySig, crypto::fromBase64(signerSign));
  } catch (const std::exception &) {
    return false;
  }
}

// An active member is confirmed again when their keys were replaced after the last
// confirmation (or were never signed): every key holder refuses them until then.
bool needsReconfirmation(db::Connection &db, const store::Member &target) {
  if (target.status != "active") return false;
  auto st = db.query("SELECT key_sig, signer_sign FROM team_members WHERE team_id = ?1 AND account_id = ?2",
                     target.teamId, target.accountId);
  st.step();
  auto keySig = st.optText(0);
  auto signerSign = st.optText(1);
  return !keySig || !signerSign || !keySigVerifies(db, target.teamId, target.accountId, *keySig, *signerSign);
}

void confirm(Context &ctx) {
  const Json &body = ctx.body();
  if (requireBase64(body, "keySig").size() != kSignatureBytes) badField("keySig");
  std::string keySig = body.at("keySig").get<std::string>();
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  auto target = store::requireMember(db, admin.teamId, ctx.param("accountId"));
  const bool reconfirming = needsReconfirmation(db, target);
  if (target.status != "pending" && !reconfirming)
    throw HttpError(409, "not_pending", "This person isn’t waiting for confirmation.");
  auto statement = readRoleStatement(body, admin, db, target.accountId);
  // The signer's public signing key travels with the signature, so other members can
  // check it before they give this person a vault key.
  std::string signerSign;
  {
    auto st = db.query("SELECT public_keys FROM accounts WHERE id = ?1", admin.accountId);
    st.step();
    signerSign = Json::parse(st.text(0)).value("sign", "");
  }
  // A signature that does not verify would make every key holder refuse this member, and so
  // every later rotation of their vaults: it is refused here, where it can be made again.
  if (!keySigVerifies(db, admin.teamId, target.accountId, keySig, signerSign))
    badRequest("bad_signature", "This confirmation’s signature doesn’t match this person’s keys. Try again.");
  db.execute("UPDATE team_members SET status = 'active', key_sig = ?3, signer_sign = ?4 "
             "WHERE team_id = ?1 AND account_id = ?2",
             admin.teamId, target.accountId, keySig, signerSign);
  storeRoleStatement(db, admin.teamId, target.accountId, statement);
  store::refreshTeamAccess(db, admin.teamId);
  record(ctx, admin.teamId, "member.confirmed", "account", target.accountId);
  tx.commit();
  ctx.noContent();
}

// Suspending and reactivating: the status changes and vault access follows it.
void changeStatus(Context &ctx, const char *status, const char *action) {
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  auto target = changeableMember(db, admin, ctx.param("accountId"));
  bool suspending = std::string(status) == "suspended";
  if (suspending && target.accountId == admin.accountId) forbidden("You can’t suspend yourself.");
  if (!suspending && target.status != "suspended")
    throw HttpError(409, "not_suspended", "This person isn’t suspended.");
  if (target.status != status) {
    db.execute("UPDATE team_members SET status = ?3 WHERE team_id = ?1 AND account_id = ?2", admin.teamId,
               target.accountId, status);
    // Suspended people can't sign in; their open sessions and unfinished sign-ins end now.
    if (suspending) {
      db.execute("DELETE FROM sessions WHERE account_id = ?1", target.accountId);
      db.execute("DELETE FROM device_verifications WHERE account_id = ?1", target.accountId);
    }
    store::refreshTeamAccess(db, admin.teamId);
    record(ctx, admin.teamId, action, "account", target.accountId);
  }
  tx.commit();
  ctx.noContent();
}

void suspend(Context &ctx) { changeStatus(ctx, "suspended", "member.suspended"); }
void reactivate(Context &ctx) { changeStatus(ctx, "active", "member.reactivated"); }

// The memberId in the path is either an account id or an invited address, and the "@" alone
// decides which. This relies on account ids never containing one.
bool isEmailId(const std::string &id) { return id.find('@') != std::string::npos; }

// Without this check, an update or delete for an unknown address would match no row and still be
// answered and recorded as a success.
void requireInvitation(db::Connection &db, const std::string &teamId, const std::string &email) {
  auto st = db.query("SELECT 1 FROM invitations WHERE team_id = ?1 AND email = ?2", teamId, email);
  if (!st.step()) notFound("There’s no invitation for this address.");
}

void setRole(Context &ctx) {
  std::string role = requireString(ctx.body(), "role");
  if (!store::isAssignableRole(role)) badRequest("bad_role", "Choose member, administrator or guest.");
  const std::string &id = ctx.param("memberId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  if (isEmailId(id)) {
    std::string email = store::normalizeEmail(id);
    requireInvitation(db, admin.teamId, email);
    db.execute("UPDATE invitations SET role = ?3 WHERE team_id = ?1 AND email = ?2", admin.teamId, email, role);
    record(ctx, admin.teamId, "member.role_changed", "email", email, {{"role", role}});
  } else {
    auto target = changeableMember(db, admin, id);
    auto statement = readRoleStatement(ctx.body(), admin, db, target.accountId);
    if (target.role == role) {
      // The owner signing the role of an administrator who has none yet.
      storeRoleStatement(db, admin.teamId, target.accountId, statement);
      tx.commit();
      ctx.noContent();
      return;
    }
    if (store::isAdminRole(target.role) && !store::isAdminRole(role))
      store::requireAnotherAdmin(db, admin.teamId, target.accountId);
    // A statement made for the old role no longer describes this person.
    db.execute("UPDATE team_members SET role = ?3, role_sig = NULL WHERE team_id = ?1 AND account_id = ?2",
               admin.teamId, target.accountId, role);
    storeRoleStatement(db, admin.teamId, target.accountId, statement);
    store::refreshTeamAccess(db, admin.teamId);
    record(ctx, admin.teamId, "member.role_changed", "account", target.accountId, {{"role", role}});
  }
  tx.commit();
  ctx.noContent();
}

// A removed person keeps their account and private vaults, in an organisation of
// their own on the Individual plan.
void moveToOwnOrganisation(db::Connection &db, const std::string &oldTeamId, const std::string &accountId) {
  std::string name;
  {
    auto st = db.query("SELECT name FROM accounts WHERE id = ?1", accountId);
    if (st.step()) name = st.text(0);
  }
  std::string teamId = crypto::newId();
  db.execute("INSERT INTO teams (id, name, plan, created_at) VALUES (?1, ?2, 'individual', ?3)", teamId, name, nowMs());
  store::moveMember(db, accountId, oldTeamId, teamId, "owner", "active");
}

// Withdraws an invitation when the id is an address, otherwise moves the member out. The account
// itself isn't deleted, and the owner is refused by changeableMember.
void removeMember(Context &ctx) {
  const std::string &id = ctx.param("memberId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  if (isEmailId(id)) {
    std::string email = store::normalizeEmail(id);
    requireInvitation(db, admin.teamId, email);
    db.execute("DELETE FROM invitations WHERE team_id = ?1 AND email = ?2", admin.teamId, email);
    record(ctx, admin.teamId, "member.invitation_withdrawn", "email", email);
  } else {
    auto target = changeableMember(db, admin, id);
    // Checked while the member is still in the team; after the move there would be no role left to
    // protect.
    if (store::isAdminRole(target.role)) store::requireAnotherAdmin(db, admin.teamId, target.accountId);
    moveToOwnOrganisation(db, admin.teamId, target.accountId);
    // Recomputes the old organisation after the person has left it, so that their access to its
    // remaining vaults is worked out without the membership.
    store::refreshTeamAccess(db, admin.teamId);
    record(ctx, admin.teamId, "member.removed", "account", target.accountId);
  }
  tx.commit();
  ctx.noContent();
}

// Uses requireMember rather than changeableMember, so Travel Mode can be switched for the owner
// too; the membership row isn't what changes here.
void memberTravel(Context &ctx) {
  bool on = requireBool(ctx.body(), "on");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  auto target = store::requireMember(db, admin.teamId, ctx.param("accountId"));
  setTravel(ctx, admin.teamId, target.accountId, on);
  tx.commit();
  ctx.noContent();
}

} // namespace

// The placeholder names are part of the contract with the handlers: setRole and removeMember read
// memberId, which may be an address, and the others read accountId, which may not. The guard
// doesn't replace the requireAdmin call in each handler, which also supplies the team to work in.
void addMemberRoutes(Router &router) {
  RouteOptions admin{.guard = adminGuard()};
  router.add("POST", "/v1/team/members/{accountId}/confirm", confirm, admin);
  router.add("POST", "/v1/team/members/{accountId}/suspend", suspend, admin);
  router.add("POST", "/v1/team/members/{accountId}/reactivate", reactivate, admin);
  router.add("PATCH", "/v1/team/members/{memberId}", setRole, admin);
  router.add("DELETE", "/v1/team/members/{memberId}", removeMember, admin);
  router.add("PUT", "/v1/team/members/{accountId}/travel", memberTravel, admin);
}

} // namespace zqr::server::routes
