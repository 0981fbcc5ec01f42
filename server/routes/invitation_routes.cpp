// Invitations: an administrator invites an address (the link is mailed and also
// returned), the sign-up screen looks an invitation up without a session, and someone who
// already has an account accepts one with it.
#include "clock.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "mail/messages.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/invitations.hpp"
#include "store/team_access.hpp"
#include "store/teams.hpp"

#include <cstdio>

namespace zqr::server::routes {

using namespace http;

namespace {

// Longer tokens get a 404 in lookup before the database is asked.
constexpr std::size_t kMaxTokenChars = 200;

void invite(Context &ctx) {
  const Json &body = ctx.body();
  std::string email = store::normalizeEmail(requireString(body, "email"));
  if (!store::looksLikeEmail(email)) badRequest("bad_email", "That doesn’t look like an email address.");
  std::string role = optionalString(body, "role").value_or("member");
  if (!store::isAssignableRole(role)) badRequest("bad_role", "Choose member, administrator or guest.");
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  auto &services = ctx.services();
  // The mail carries names the inviter chose to a stranger: only someone whose own address
  // is confirmed sends it. Each invitation is also counted per administrator and per
  // organisation (before the write transaction: the count holds even when the invitation is
  // then refused).
  {
    auto admin = store::requireAdmin(db, p.accountId);
    {
      auto st = db.query("SELECT email_verified FROM accounts WHERE id = ?1", p.accountId);
      if (!st.step() || !st.boolean(0))
        throw HttpError(403, "email_unconfirmed",
                        "Confirm your email address first: invitations are sent only from a confirmed address.");
    }
    if (std::int64_t wait = auth::Throttle::takeAll(
            db, {{&services.invitesByInviter, p.accountId}, {&services.invitesByTeam, admin.teamId}}, nowMs()))
      auth::refuseForAWhile("too_many_requests", "Too many invitations were sent.", wait);
  }
  std::string token, inviterName, teamName;
  {
    db::Transaction tx(db);
    auto admin = store::requireAdmin(db, p.accountId);
    if (!store::hasMembers(store::teamPlan(db, admin.teamId)))
      forbidden("An Individual account can’t invite people. Choose a family or team plan.");
    {
      // Whether the address has an account of its own elsewhere is not told: that answer
      // would undo the stand-in answers of the sign-in routes.
      auto st = db.query("SELECT 1 FROM accounts a JOIN team_members m ON m.account_id = a.id "
                         "WHERE a.email = ?1 AND m.team_id = ?2",
                         email, admin.teamId);
      if (st.step()) throw HttpError(409, "already_member", "This person is already in your organisation.");
    }
    bool renewed = false;
    {
      auto st = db.query("SELECT 1 FROM invitations WHERE team_id = ?1 AND email = ?2", admin.teamId, email);
      renewed = st.step();
    }
    token = store::saveInvitation(db, {admin.teamId, email, role, p.accountId, 0});
    {
      auto st = db.query("SELECT a.name, t.name FROM accounts a, teams t WHERE a.id = ?1 AND t.id = ?2", p.accountId,
                         admin.teamId);
      st.step();
      inviterName = st.text(0);
      teamName = st.text(1);
    }
    store::recordActivity(db, {p.accountId, admin.teamId, renewed ? "member.reinvited" : "member.invited", ctx.ip(),
                               "email", email, {}, Json{{"role", role}}});
    tx.commit();
  }
  std::string link = store::invitationLink(ctx.services().config.origin, token, email);
  // When sending fails, the administrator passes the link on themselves and the answer says so.
  bool emailed = true;
  try {
    const std::string mailedLink =
        store::invitationLink(ctx.services().config.origin, store::mailedToken(ctx.services().secret, token), email);
    ctx.services().mailer->send(mail::invitationMessage(email, inviterName, teamName, mailedLink));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "invitation mail not sent: %s\n", e.what());
    emailed = false;
  }
  ctx.json(200, {{"emailed", emailed}, {"email", email}, {"link", link}});
}

void lookup(Context &ctx) {
  const std::string &token = ctx.param("token");
  if (token.empty() || token.size() > kMaxTokenChars) notFound("This invitation doesn’t exist.");
  auto &db = ctx.db();
  auto inv = store::findInvitation(db, store::readInvitationToken(ctx.services().secret, token).token);
  if (!inv) notFound("This invitation isn’t valid any more. Ask for a new one.");
  if (inv->expiresAt <= nowMs())
    throw HttpError(410, "invite_expired", "This invitation has expired. Ask for a new one.");
  auto st = db.query("SELECT t.name, t.plan, a.name FROM teams t LEFT JOIN accounts a ON a.id = ?2 WHERE t.id = ?1",
                     inv->teamId, inv->invitedBy);
  if (!st.step()) notFound("This invitation isn’t valid any more. Ask for a new one.");
  ctx.json(200, {{"invitedBy", st.isNull(2) ? "" : st.text(2)},
                 {"teamName", st.text(0)},
                 {"plan", st.text(1)},
                 {"role", inv->role}});
}

// Joining with the account one already has: the invited person, signed in, accepts the
// invitation. A person is in one organisation at a time, so they leave theirs: explicitly
// (`leave` names it) when it is a family or team, and as its owner only once nobody else is
// left in it, when it closes and its shared vaults become the person's private ones. Their
// own vaults come along; in the new organisation they wait for confirmation like anyone who
// joins.
void accept(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  const std::string &text = ctx.param("token");
  if (text.empty() || text.size() > kMaxTokenChars) badRequest("bad_invite", "This invitation isn’t valid any more. Ask for a new one.");
  auto token = store::readInvitationToken(ctx.services().secret, text);
  std::optional<std::string> leave = optionalString(ctx.body(), "leave");
  db::Transaction tx(db);
  auto inv = store::acceptableInvitation(db, token.token, store::accountEmail(db, p.accountId));
  auto current = store::requireMember(db, p.teamId, p.accountId);
  if (current.teamId == inv.teamId)
    throw HttpError(409, "already_member", "You’re already in this organisation.");
  std::string currentName, newName;
  {
    auto st = db.query("SELECT a.name, b.name FROM teams a, teams b WHERE a.id = ?1 AND b.id = ?2", current.teamId,
                       inv.teamId);
    if (!st.step()) badRequest("bad_invite", "This invitation isn’t valid any more. Ask for a new one.");
    currentName = st.text(0);
    newName = st.text(1);
  }
  const bool owner = current.role == "owner";
  if (owner && store::otherMembers(db, current.teamId, p.accountId) > 0)
    throw HttpError(409, "owner_has_members",
                    "You own " + currentName + ", and it still has other members. Before you can join " + newName +
                        ", remove them from " + currentName + ": it closes when you leave it.");
  if (store::hasMembers(store::teamPlan(db, current.teamId)) && leave != current.teamId)
    throw HttpError(409, "leave_organisation",
                    "Joining " + newName + " means leaving " + currentName + ". Confirm that you want to leave it.",
                    Json{{"teamName", currentName}});
  if (owner) {
    // Nobody else is in it: what it shares is the person's alone, and goes with them.
    db.execute("DELETE FROM vault_grants WHERE vault_id IN (SELECT id FROM vaults WHERE team_id = ?1)",
               current.teamId);
    db.execute("DELETE FROM vault_access WHERE account_id <> ?2 AND vault_id IN "
               "(SELECT id FROM vaults WHERE team_id = ?1)",
               current.teamId, p.accountId);
    db.execute("UPDATE vaults SET kind = 'private' WHERE team_id = ?1 AND kind = 'shared'", current.teamId);
  }
  store::moveMember(db, p.accountId, current.teamId, inv.teamId, inv.role, "pending");
  db.execute("DELETE FROM invitations WHERE team_id = ?1 AND email = ?2", inv.teamId, inv.email);
  // The link from the invitation mail proves the address, as at sign-up.
  if (token.mailed) db.execute("UPDATE accounts SET email_verified = 1 WHERE id = ?1", p.accountId);
  store::refreshTeamAccess(db, current.teamId);
  if (owner) {
    db.execute("DELETE FROM invitations WHERE team_id = ?1", current.teamId);
    db.execute("DELETE FROM teams WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM team_members WHERE team_id = ?1)",
               current.teamId);
  } else {
    store::recordActivity(db, {p.accountId, current.teamId, "member.left", ctx.ip(), "account", p.accountId});
  }
  store::refreshTeamAccess(db, inv.teamId);
  store::recordActivity(db, {p.accountId, inv.teamId, "member.joined", ctx.ip(), "account", p.accountId});
  tx.commit();
  ctx.json(200, store::meRecord(db, p.accountId));
}

} // namespace

void addInvitationRoutes(Router &router) {
  router.add("POST", "/v1/team/invitations", invite, {.guard = adminGuard()});
  router.add("GET", "/v1/invitations/{token}", lookup, {.auth = false});
  router.add("POST", "/v1/invitations/{token}/accept", accept);
}

} // namespace zqr::server::routes
