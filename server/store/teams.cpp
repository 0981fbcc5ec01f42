/*
 * Answers who belongs to an organisation, in which role and status, and guards administration by
 * reading team_members, teams and accounts. The require functions don't return when their check
 * fails: they leave through notFound, forbidden or an HttpError, so the code after them may rely
 * on the result. Nothing here opens a transaction, so a caller that checks requireAnotherAdmin and
 * then changes a role, or that calls moveMember, has to hold one around all the steps.
 */
#include "store/teams.hpp"

#include "clock.hpp"
#include "http/errors.hpp"
#include "protocol/rules.hpp"

namespace zqr::server::store {

bool isAdminRole(const std::string &role) { return role == "owner" || role == "admin"; }

// Text that isn't in the protocol's role table is refused just like a role marked not assignable.
bool isAssignableRole(const std::string &role) {
  for (const auto &rule : protocol::roleRules())
    if (rule.role == role) return rule.assignable;
  return false;
}

std::optional<Member> findMember(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  auto st = db.query("SELECT team_id, account_id, role, status, travel FROM team_members "
                     "WHERE team_id = ?1 AND account_id = ?2",
                     teamId, accountId);
  if (!st.step()) return std::nullopt;
  // Filled by position: the SELECT lists its columns in the order Member declares its fields.
  return Member{st.text(0), st.text(1), st.text(2), st.text(3), st.boolean(4)};
}

Member requireMember(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  auto m = findMember(db, teamId, accountId);
  if (!m) http::notFound("This person isn’t in your organisation.");
  return *m;
}

Member requireAdmin(db::Connection &db, const std::string &accountId) {
  // Looks up by account alone and takes the first row, which relies on one membership per account;
  // moveMember keeps to that by deleting before it inserts. No membership ends in notFound, a
  // wrong role or status in forbidden.
  auto st = db.query("SELECT team_id, account_id, role, status, travel FROM team_members WHERE account_id = ?1",
                     accountId);
  if (!st.step()) http::notFound();
  Member m{st.text(0), st.text(1), st.text(2), st.text(3), st.boolean(4)};
  if (!isAdminRole(m.role) || m.status != "active")
    http::forbidden("Only an owner or administrator can do that.");
  return m;
}

std::string teamPlan(db::Connection &db, const std::string &teamId) {
  auto st = db.query("SELECT plan FROM teams WHERE id = ?1", teamId);
  // An unknown id reads as "individual", a plan hasMembers refuses.
  return st.step() ? st.text(0) : std::string("individual");
}

bool hasMembers(const std::string &plan) { return plan == "families" || plan == "starter" || plan == "business"; }

void moveMember(db::Connection &db, const std::string &accountId, const std::string &fromTeamId,
                const std::string &toTeamId, const std::string &role, const std::string &status) {
  // Shared vaults stay behind: the update takes the private ones this account has access to.
  db.execute("UPDATE vaults SET team_id = ?3 WHERE team_id = ?1 AND kind = 'private' AND id IN "
             "(SELECT vault_id FROM vault_access WHERE account_id = ?2)",
             fromTeamId, accountId, toTeamId);
  db.execute("DELETE FROM group_members WHERE account_id = ?1", accountId);
  db.execute("DELETE FROM team_members WHERE account_id = ?1", accountId);
  db.execute("INSERT INTO team_members (team_id, account_id, role, status, joined_at) VALUES (?1, ?2, ?3, ?4, ?5)",
             toTeamId, accountId, role, status, nowMs());
}

std::int64_t otherMembers(db::Connection &db, const std::string &teamId, const std::string &except) {
  auto st = db.query("SELECT count(*) FROM team_members m JOIN accounts a ON a.id = m.account_id "
                     "WHERE m.team_id = ?1 AND m.account_id <> ?2 AND a.closed_at IS NULL",
                     teamId, except);
  st.step();
  return st.int64(0);
}

std::int64_t otherActiveAdmins(db::Connection &db, const std::string &teamId, const std::string &except) {
  // A closed account (waiting for deletion) runs nothing any more.
  auto st = db.query("SELECT count(*) FROM team_members m JOIN accounts a ON a.id = m.account_id "
                     "WHERE m.team_id = ?1 AND m.account_id <> ?2 AND m.role IN ('owner', 'admin') "
                     "AND m.status = 'active' AND a.closed_at IS NULL",
                     teamId, except);
  st.step();
  return st.int64(0);
}

void requireAnotherAdmin(db::Connection &db, const std::string &teamId, const std::string &except) {
  // With one owner and one active administrator, leaving out the owner counts 1 and passes; once
  // that administrator is suspended it counts 0 and throws.
  if (otherActiveAdmins(db, teamId, except) == 0)
    throw http::HttpError(409, "last_admin",
                          "Someone has to run this organisation. Make another person an administrator first.");
}

} // namespace zqr::server::store
