/*
 * Builds the JSON that clients read about an organisation: its record, its activity and its
 * reports. The record is first put together in full from members, groups and shared vaults, and is
 * then cut down for viewers who are not active members or are guests. That cut works from lists of
 * permitted fields, so a new field stays hidden from them until it is named or matches a listed
 * prefix. Activity comes in two forms over the same query, newest first or onward from a cursor.
 * Nothing here writes to the database.
 */
#include "store/team_record.hpp"

#include "clock.hpp"
#include "store/recovery.hpp"
#include "store/teams.hpp"

#include <map>
#include <set>

namespace zqr::server::store {

namespace {
using Json = nlohmann::json;

// Whether the member `a.id` / `m.account_id` of team ?1 has an escrow deposit for the team's
// current recovery key pair, so an administrator can recover them.
const std::string kRecoveryReady =
    "EXISTS(SELECT 1 FROM escrow_deposits e JOIN team_recovery t ON t.team_id = e.team_id "
    "AND t.version = e.version WHERE e.team_id = ?1 AND e.account_id = m.account_id)";

Json nullable(const db::Statement &st, int column) { return st.isNull(column) ? Json(nullptr) : Json(st.text(column)); }

Json membersOf(db::Connection &db, const std::string &teamId) {
  Json list = Json::array();
  // Counted in one query ahead of the member loop; a person with no usable shared vault is missing
  // from the map and shows 0.
  std::map<std::string, std::int64_t> vaultCounts;
  {
    auto st = db.query("SELECT a.account_id, count(*) FROM vault_access a JOIN vaults v ON v.id = a.vault_id "
                       "WHERE v.team_id = ?1 AND v.kind = 'shared' AND a.perms <> 0 GROUP BY a.account_id",
                       teamId);
    while (st.step()) vaultCounts[st.text(0)] = st.int64(1);
  }
  // The spliced-in condition refers to the alias r, and kRecoveryReady refers to m, so those
  // aliases must stay. The loop below reads columns by position: 7 and 8 are the two EXISTS
  // results, 9 to 12 the signatures and the role version.
  const std::string sql = "SELECT a.id, a.email, a.name, m.role, m.status, m.travel, a.public_keys, "
                          "EXISTS(SELECT 1 FROM recovery_requests r WHERE r.account_id = a.id AND r.team_id = ?1 AND " +
                          recoveryStillOpen(nowMs()) + "), " +
                          kRecoveryReady +
                          ", m.key_sig, m.signer_sign, m.role_sig, m.role_version"
                          " FROM team_members m JOIN accounts a ON a.id = m.account_id "
                          "WHERE m.team_id = ?1 AND a.closed_at IS NULL ORDER BY m.joined_at, a.id";
  auto st = db.query(sql, teamId);
  while (st.step()) {
    std::string id = st.text(0);
    Json entry = {{"accountId", id},
                    {"email", st.text(1)},
                    {"name", st.text(2)},
                    {"role", st.text(3)},
                    {"status", st.text(4)},
                    {"inviteExpired", false},
                    {"recoveryStarted", st.boolean(7)},
                    {"recoveryReady", st.boolean(8)},
                    {"travel", st.boolean(5)},
                    {"vaultCount", vaultCounts.count(id) ? vaultCounts[id] : 0},
                    {"publicKeys", Json::parse(st.text(6))}};
    // The signatures members' clients check themselves: the confirming administrator's on the
    // keys, and the owner's role statement of an administrator.
    if (!st.isNull(9) && !st.isNull(10)) {
      entry["keySig"] = st.text(9);
      entry["signerSign"] = st.text(10);
    }
    // The version is sent only together with its signature.
    if (!st.isNull(11)) {
      entry["roleSig"] = st.text(11);
      entry["roleVersion"] = st.int64(12);
    }
    list.push_back(std::move(entry));
  }
  // Open invitations follow the members in the same list. They carry no accountId, and
  // limitedRecord relies on that to leave them out.
  std::int64_t now = nowMs();
  auto inv = db.query("SELECT email, role, expires_at FROM invitations WHERE team_id = ?1 ORDER BY created_at, email",
                      teamId);
  while (inv.step()) {
    // An invitation counts as expired from the very millisecond in expires_at.
    list.push_back({{"email", inv.text(0)},
                    {"role", inv.text(1)},
                    {"status", "invited"},
                    {"inviteExpired", inv.int64(2) <= now},
                    {"recoveryStarted", false},
                    {"recoveryReady", false},
                    {"travel", false},
                    {"vaultCount", 0}});
  }
  return list;
}

// Gathers member ids by group first, then lists the groups by name. A group without members is
// missing from the map and gets an explicit empty array, so memberIds is an array in each entry.
Json groupsOf(db::Connection &db, const std::string &teamId) {
  Json list = Json::array();
  std::map<std::string, Json> members;
  {
    auto st = db.query("SELECT gm.group_id, gm.account_id FROM group_members gm JOIN groups g ON g.id = gm.group_id "
                       "WHERE g.team_id = ?1 ORDER BY gm.account_id",
                       teamId);
    while (st.step()) members[st.text(0)].push_back(st.text(1));
  }
  auto st = db.query("SELECT id, name FROM groups WHERE team_id = ?1 ORDER BY name, id", teamId);
  while (st.step()) {
    std::string id = st.text(0);
    list.push_back({{"id", id}, {"name", st.text(1)}, {"memberIds", members.count(id) ? members[id] : Json::array()}});
  }
  return list;
}

// Lists the team's shared vaults with their counts; administrators get them all, others only those
// they have rights to. "waiting" counts people with rights who lack the current key: in a vault at
// key version 3, someone holding a version 2 copy is waiting and is not among the keyHolders.
Json sharedVaultsOf(db::Connection &db, const std::string &teamId, const std::string &accountId, bool admin) {
  Json list = Json::array();
  auto st = db.query(
      "SELECT v.id, v.travel_safe, v.parent_id, "
      " (SELECT count(*) FROM items i WHERE i.vault_id = v.id AND i.deleted = 0), "
      " (SELECT count(*) FROM vault_access a WHERE a.vault_id = v.id AND a.perms <> 0), "
      " EXISTS (SELECT 1 FROM vault_grants g WHERE g.vault_id = v.id AND g.kind = 'everyone' AND g.perms <> 0), "
      " (SELECT count(*) FROM vault_access a WHERE a.vault_id = v.id AND a.perms <> 0 "
      "   AND (a.wrapped_key IS NULL OR a.key_version <> v.key_version)), "
      " (SELECT count(*) FROM vault_access a WHERE a.vault_id = v.id "
      "   AND a.wrapped_key IS NOT NULL AND a.key_version = v.key_version), "
      " EXISTS (SELECT 1 FROM vault_access a WHERE a.vault_id = v.id AND a.account_id = ?2 AND a.perms <> 0) "
      "FROM vaults v WHERE v.team_id = ?1 AND v.kind = 'shared' ORDER BY v.created_at, v.id",
      teamId, accountId);
  while (st.step()) {
    // Column 8 tells whether the viewer has any rights in this vault.
    if (!admin && !st.boolean(8)) continue;
    list.push_back({{"id", st.text(0)},
                    {"items", st.int64(3)},
                    {"people", st.int64(4)},
                    {"everyone", st.boolean(5)},
                    {"waiting", st.int64(6)},
                    {"keyHolders", st.int64(7)},
                    {"travelSafe", st.boolean(1)},
                    {"parentId", nullable(st, 2)}});
  }
  return list;
}

// What a pending member or a guest reads of the organisation: their own entry, and of the
// owner and the active administrators only what checking their keys and roles needs. A field
// shows only when it is named here (or starts with a prefix named here).
const std::set<std::string> kLimitedRecordFields = {"team", "me", "members", "groups", "vaults"};
const std::set<std::string> kLimitedTeamFields = {"id", "name", "plan", "logo", "policies"};
// (`status` is always "active" here; clients count only active administrators.)
const std::set<std::string> kLimitedRunnerFields = {"accountId", "name", "role", "status", "publicKeys", "keySig",
                                                    "signerSign"};
// The signed role statements ("role…") and the organisation's recovery public key ("recovery…").
const std::vector<std::string> kLimitedRunnerPrefixes = {"role"};
const std::vector<std::string> kLimitedTeamPrefixes = {"recovery"};

// A prefix also matches the bare word and anything added later that starts with it: "role" lets
// through role, roleSig and roleVersion. Name new private fields with that in mind.
bool shown(const std::string &key, const std::set<std::string> &names, const std::vector<std::string> &prefixes) {
  if (names.count(key)) return true;
  for (const auto &prefix : prefixes)
    if (key.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

Json only(const Json &object, const std::set<std::string> &names, const std::vector<std::string> &prefixes) {
  Json out = Json::object();
  for (const auto &[key, value] : object.items())
    if (shown(key, names, prefixes)) out[key] = value;
  return out;
}

// Someone with no membership at all is limited too, as are pending and suspended members whatever
// their role.
bool limitedViewer(const std::optional<Member> &me) {
  return !me || me->status != "active" || me->role == "guest";
}

// Cuts the full record down to what a limited viewer may read. The vaults pass through as they
// are, because sharedVaultsOf has already dropped those that a viewer who is not an administrator
// can't use.
Json limitedRecord(const Json &full, const std::string &accountId) {
  Json record = only(full, kLimitedRecordFields, kLimitedTeamPrefixes);
  record["team"] = only(full["team"], kLimitedTeamFields, kLimitedTeamPrefixes);
  Json members = Json::array();
  std::set<std::string> visible;
  for (const auto &m : full["members"]) {
    // Invitations have no accountId and become an empty id here, which the second branch refuses.
    std::string id = m.value("accountId", "");
    if (id == accountId) {
      // The viewer's own entry keeps all its fields.
      members.push_back(m);
    } else if (!id.empty() && isAdminRole(m.value("role", "")) && m.value("status", "") == "active") {
      members.push_back(only(m, kLimitedRunnerFields, kLimitedRunnerPrefixes));
    } else {
      continue;
    }
    // Collects the ids that the group lists below may name, so those lists reveal no one the
    // member list hides.
    visible.insert(id);
  }
  record["members"] = std::move(members);
  // Only the groups they are in, naming only the people they see.
  Json groups = Json::array();
  for (const auto &g : full["groups"]) {
    Json ids = Json::array();
    bool mine = false;
    for (const auto &id : g["memberIds"]) {
      // Membership is judged on the full list, before hidden people are filtered out. For a group
      // of A, B and C read by B, where only A is an active administrator, the result names A and
      // B.
      mine = mine || id == accountId;
      if (visible.count(id.get<std::string>())) ids.push_back(id);
    }
    if (!mine) continue;
    Json group = g;
    group["memberIds"] = std::move(ids);
    groups.push_back(std::move(group));
  }
  record["groups"] = std::move(groups);
  return record;
}

} // namespace

// Returns an empty object when the team doesn't exist. For a viewer who is no member it still
// builds a record, with an empty role and the limited view.
Json teamRecord(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  Json team;
  {
    auto st = db.query("SELECT id, name, plan, policies, logo FROM teams WHERE id = ?1", teamId);
    if (!st.step()) return Json::object();
    team = {{"id", st.text(0)}, {"name", st.text(1)}, {"plan", st.text(2)}, {"policies", Json::parse(st.text(3))}};
    if (!st.isNull(4)) team["logo"] = st.text(4);
  }
  auto me = findMember(db, teamId, accountId);
  // The role alone is not enough: an administrator who is pending or suspended gets neither the
  // admin flag nor the full vault list.
  bool admin = me && isAdminRole(me->role) && me->status == "active";
  Json record = {{"team", team},
                 {"me", {{"accountId", accountId}, {"role", me ? me->role : ""}, {"admin", admin}}},
                 {"members", membersOf(db, teamId)},
                 {"groups", groupsOf(db, teamId)},
                 {"vaults", sharedVaultsOf(db, teamId, accountId, admin)}};
  return limitedViewer(me) ? limitedRecord(record, accountId) : record;
}

namespace {
// activityEntry reads these columns by position, and teamActivityAfter also takes 9 (id) and 10
// (ip). The LEFT JOIN keeps entries that have no account or whose account row is gone.
constexpr const char *kActivityColumns = "SELECT e.at, e.action, e.account_id, a.name, a.email, e.target_kind, "
                                         "e.target_id, e.target_name, e.meta, e.id, e.ip FROM activity e "
                                         "LEFT JOIN accounts a ON a.id = e.account_id ";

Json activityEntry(const db::Statement &st) {
  Json entry = {{"at", isoTime(st.int64(0))}, {"action", st.text(1)}};
  // An entry without an account has no actor field; one whose account can't be found keeps the id,
  // with empty name and email.
  if (!st.isNull(2))
    entry["actor"] = {{"id", st.text(2)}, {"name", st.isNull(3) ? "" : st.text(3)}, {"email", st.isNull(4) ? "" : st.text(4)}};
  if (!st.isNull(5)) entry["targetKind"] = st.text(5);
  if (!st.isNull(6)) entry["targetId"] = st.text(6);
  if (!st.isNull(7)) entry["targetName"] = st.text(7);
  // Unlike the target fields, meta is present even when nothing was stored, as an empty object.
  entry["meta"] = st.isNull(8) ? Json::object() : Json::parse(st.text(8));
  return entry;
}
} // namespace

// Reads forward in id order, starting just past "after". With ids 41, 45 and 46, after = 40 and
// limit = 2 give 41 and 45; passing the last cursor, 45, back as "after" then gives 46. Gaps
// between ids do no harm, since the query compares ids and doesn't count offsets.
Json teamActivityAfter(db::Connection &db, const std::string &teamId, std::int64_t after, std::int64_t limit) {
  Json list = Json::array();
  auto st = db.query(std::string(kActivityColumns) + "WHERE e.team_id = ?1 AND e.id > ?2 ORDER BY e.id LIMIT ?3",
                     teamId, after, limit);
  while (st.step()) {
    Json entry = activityEntry(st);
    // The cursor is the row id written as a string, so a caller has to turn it back into a number.
    entry["cursor"] = std::to_string(st.int64(9));
    entry["ip"] = st.text(10);
    list.push_back(std::move(entry));
  }
  return list;
}

// Newest entries first, without the cursor and address that teamActivityAfter adds.
Json teamActivity(db::Connection &db, const std::string &teamId, std::int64_t limit) {
  Json list = Json::array();
  auto st = db.query(std::string(kActivityColumns) + "WHERE e.team_id = ?1 ORDER BY e.id DESC LIMIT ?2", teamId, limit);
  while (st.step()) list.push_back(activityEntry(st));
  return list;
}

// Collects the raw rows for reports: each member's last activity, travel state and recovery
// readiness, who has which rights in which shared vault, and whether recovery is set up. Unlike
// teamRecord it takes no viewer and cuts nothing, so the caller must decide who may read it.
Json teamReports(db::Connection &db, const std::string &teamId) {
  Json people = Json::array();
  {
    // The newest time over all of a person's devices; with no device the maximum is NULL and
    // lastSeenAt becomes null.
    const std::string sql = "SELECT m.account_id, m.travel, (SELECT max(d.last_seen_at) FROM account_devices d "
                            "WHERE d.account_id = m.account_id), " +
                            kRecoveryReady +
                            " FROM team_members m JOIN accounts a ON a.id = m.account_id "
                            "WHERE m.team_id = ?1 AND a.closed_at IS NULL ORDER BY m.joined_at, m.account_id";
    auto st = db.query(sql, teamId);
    while (st.step())
      people.push_back({{"accountId", st.text(0)},
                        {"lastSeenAt", st.isNull(2) ? Json(nullptr) : Json(isoTime(st.int64(2)))},
                        {"recoveryReady", st.boolean(3)},
                        {"travel", st.boolean(1)}});
  }
  Json access = Json::array();
  {
    auto st = db.query("SELECT a.vault_id, a.account_id, a.perms FROM vault_access a JOIN vaults v ON v.id = a.vault_id "
                       "WHERE v.team_id = ?1 AND v.kind = 'shared' AND a.perms <> 0 ORDER BY v.created_at, a.vault_id, "
                       "a.account_id",
                       teamId);
    while (st.step()) access.push_back({{"vaultId", st.text(0)}, {"accountId", st.text(1)}, {"perms", st.int64(2)}});
  }
  bool enabled = false;
  {
    // Recovery counts as enabled once a key pair exists, even if no member has made a deposit yet.
    auto st = db.query("SELECT 1 FROM team_recovery WHERE team_id = ?1", teamId);
    enabled = st.step();
  }
  return {{"people", people}, {"access", access}, {"recovery", {{"enabled", enabled}}}};
}

} // namespace zqr::server::store
