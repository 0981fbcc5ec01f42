// Groups of an organisation's people, used in vault grants. Changing a group's people
// changes their vault access (and so the key work).
#include "clock.hpp"
#include "crypto/ids.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "store/activity.hpp"
#include "store/team_access.hpp"
#include "store/teams.hpp"

#include <set>

namespace zqr::server::routes {

using namespace http;

namespace {

constexpr std::size_t kMaxGroupName = 100;
constexpr std::size_t kMaxGroupMembers = 5000;

// A set, so an id sent twice is kept once and writeMembers inserts each person a single time.
struct GroupInput {
  std::string name;
  std::set<std::string> memberIds;
};

// Call this inside the transaction that writes the group, so that the membership checks and the
// writes belong together.
GroupInput readGroup(db::Connection &db, const std::string &teamId, const Json &body) {
  GroupInput g;
  g.name = cleanText(requireString(body, "name"), kMaxGroupName);
  if (g.name.empty()) badRequest("bad_name", "Enter a name for the group.");
  // A missing list means no members. The contains test must come first, because reading an absent
  // key of a const Json is undefined behaviour. The reference keeps the resulting temporary alive
  // until the function ends.
  const Json &ids = body.contains("memberIds") ? body["memberIds"] : Json::array();
  // The limit applies to the list as sent, before duplicates are dropped.
  if (!ids.is_array() || ids.size() > kMaxGroupMembers) badField("memberIds");
  for (const auto &id : ids) {
    if (!id.is_string()) badField("memberIds");
    if (!store::findMember(db, teamId, id.get<std::string>()))
      badRequest("bad_field", "A person in this group isn’t in your organisation.");
    g.memberIds.insert(id.get<std::string>());
  }
  return g;
}

// Replaces the full membership by deleting and inserting again, so it needs the caller's
// transaction; otherwise a failure halfway would leave the group short of people.
void writeMembers(db::Connection &db, const std::string &groupId, const std::set<std::string> &memberIds) {
  db.execute("DELETE FROM group_members WHERE group_id = ?1", groupId);
  for (const auto &id : memberIds)
    db.execute("INSERT INTO group_members (group_id, account_id) VALUES (?1, ?2)", groupId, id);
}

void record(Context &ctx, const std::string &teamId, const char *action, const std::string &groupId,
            const std::string &name) {
  // The name is stored in the entry itself, so the entry can still be read after the group is
  // deleted.
  store::recordActivity(ctx.db(), {ctx.principal().accountId, teamId, action, ctx.ip(), "group", groupId, name});
}

// Matching the team as well makes a group of another organisation look like a missing one. The
// name is returned for deleteGroup, which needs it after the row has gone.
std::string requireGroup(db::Connection &db, const std::string &teamId, const std::string &groupId) {
  auto st = db.query("SELECT name FROM groups WHERE id = ?1 AND team_id = ?2", groupId, teamId);
  if (!st.step()) notFound("This group doesn’t exist.");
  return st.text(0);
}

void createGroup(Context &ctx) {
  auto &db = ctx.db();
  db::Transaction tx(db);
  // The route guard has checked this already, but here it runs inside the transaction and also
  // supplies the team id, which is therefore never taken from the request.
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  auto g = readGroup(db, admin.teamId, ctx.body());
  std::string id = crypto::newId();
  db.execute("INSERT INTO groups (id, team_id, name, created_at) VALUES (?1, ?2, ?3, ?4)", id, admin.teamId, g.name,
             nowMs());
  writeMembers(db, id, g.memberIds);
  // This must follow writeMembers, since access is worked out from the membership just written,
  // and must precede the commit, so that both become visible together.
  store::refreshTeamAccess(db, admin.teamId);
  record(ctx, admin.teamId, "group.saved", id, g.name);
  tx.commit();
  ctx.json(200, {{"id", id}});
}

// Although the route is a PATCH, name is required and the member list is replaced: a body without
// memberIds empties the group.
void updateGroup(Context &ctx) {
  const std::string &id = ctx.param("groupId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  requireGroup(db, admin.teamId, id);
  auto g = readGroup(db, admin.teamId, ctx.body());
  db.execute("UPDATE groups SET name = ?2 WHERE id = ?1", id, g.name);
  writeMembers(db, id, g.memberIds);
  store::refreshTeamAccess(db, admin.teamId);
  record(ctx, admin.teamId, "group.saved", id, g.name);
  tx.commit();
  ctx.noContent();
}

void deleteGroup(Context &ctx) {
  const std::string &id = ctx.param("groupId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  std::string name = requireGroup(db, admin.teamId, id);
  db.execute("DELETE FROM groups WHERE id = ?1", id);
  // Grants point to groups through kind and grantee_id, so they are deleted explicitly, and before
  // the refresh, which should no longer count them.
  db.execute("DELETE FROM vault_grants WHERE kind = 'group' AND grantee_id = ?1", id);
  store::refreshTeamAccess(db, admin.teamId);
  record(ctx, admin.teamId, "group.deleted", id, name);
  tx.commit();
  ctx.noContent();
}

} // namespace

void addGroupRoutes(Router &router) {
  RouteOptions admin{.guard = adminGuard()};
  router.add("POST", "/v1/team/groups", createGroup, admin);
  router.add("PATCH", "/v1/team/groups/{groupId}", updateGroup, admin);
  router.add("DELETE", "/v1/team/groups/{groupId}", deleteGroup, admin);
}

} // namespace zqr::server::routes
