/*
 * Turns a shared vault's grants into one row of rights per person. Grants arrive as JSON, are
 * checked and merged by readGrants, and are stored by replaceGrants; neither touches vault_access,
 * so refreshTeamAccess has to follow before a change takes effect. The refresh works out the
 * wanted rights of each active person for each shared vault, compares them with the rows present,
 * and removes, updates or adds rows. It ends with the organisation's recoveries, which depend on
 * the same members and roles.
 */
#include "store/team_access.hpp"

#include "http/errors.hpp"
#include "http/json_fields.hpp"
#include "store/permissions.hpp"
#include "store/recovery.hpp"
#include "store/teams.hpp"

#include <map>
#include <set>

namespace zqr::server::store {

namespace {
constexpr std::size_t kMaxGrants = 2000;

bool exists(db::Connection &db, const char *sql, const std::string &a, const std::string &b) {
  auto st = db.query(sql, a, b);
  return st.step();
}
} // namespace

// Checks each grant, then merges those for the same grantee by joining their permission bits: two
// grants to one group with perms 1 and 4 become a single grant of 5. The result is ordered by kind
// and id, whatever the order of the input.
std::vector<Grant> readGrants(db::Connection &db, const std::string &teamId, const nlohmann::json &grants) {
  if (!grants.is_array() || grants.size() > kMaxGrants) http::badField("grants");
  std::map<std::pair<std::string, std::string>, std::int64_t> merged;
  for (const auto &g : grants) {
    if (!g.is_object()) http::badField("grants");
    std::string kind = http::requireString(g, "kind");
    std::string id = http::optionalString(g, "id").value_or("");
    std::int64_t perms = http::requireInt(g, "perms");
    if (perms < 0 || perms > kAllPermissions) http::badField("grants.perms");
    if (kind == "everyone") {
      // A stray id is dropped so that all grants to everyone share one key and merge.
      id.clear();
    } else if (kind == "group") {
      if (!exists(db, "SELECT 1 FROM groups WHERE id = ?1 AND team_id = ?2", id, teamId))
        http::badRequest("bad_field", "A group in this list isn’t in your organisation.");
    } else if (kind == "member") {
      if (!exists(db, "SELECT 1 FROM team_members WHERE account_id = ?1 AND team_id = ?2", id, teamId))
        http::badRequest("bad_field", "A person in this list isn’t in your organisation.");
    } else {
      http::badField("grants.kind");
    }
    // Skipped only after the checks, so a grant of 0 to an unknown group or person is still
    // refused.
    if (perms == 0) continue;
    merged[{kind, id}] |= perms;
  }
  std::vector<Grant> out;
  for (const auto &[key, perms] : merged) out.push_back({key.first, key.second, perms});
  return out;
}

// The old grants go before the new ones are written, so both steps belong in one transaction; a
// failure between them would otherwise leave the vault with none or only some.
void replaceGrants(db::Connection &db, const std::string &vaultId, const std::vector<Grant> &grants) {
  db.execute("DELETE FROM vault_grants WHERE vault_id = ?1", vaultId);
  for (const auto &g : grants)
    db.execute("INSERT INTO vault_grants (vault_id, kind, grantee_id, perms) VALUES (?1, ?2, ?3, ?4)", vaultId,
               g.kind, g.id, g.perms);
}

nlohmann::json grantsOf(db::Connection &db, const std::string &vaultId) {
  auto list = nlohmann::json::array();
  auto st = db.query("SELECT kind, grantee_id, perms FROM vault_grants WHERE vault_id = ?1 "
                     "ORDER BY CASE kind WHEN 'everyone' THEN 0 WHEN 'group' THEN 1 ELSE 2 END, grantee_id",
                     vaultId);
  while (st.step()) list.push_back({{"kind", st.text(0)}, {"id", st.text(1)}, {"perms", st.int64(2)}});
  return list;
}

void refreshTeamAccess(db::Connection &db, const std::string &teamId) {
  // Active people only: pending ones wait for confirmation, suspended ones and closed
  // accounts see nothing.
  struct Person {
    std::string role;
    std::set<std::string> groups;
  };
  std::map<std::string, Person> people;
  {
    auto st = db.query("SELECT m.account_id, m.role FROM team_members m JOIN accounts a ON a.id = m.account_id "
                       "WHERE m.team_id = ?1 AND m.status = 'active' AND a.closed_at IS NULL",
                       teamId);
    while (st.step()) people[st.text(0)].role = st.text(1);
  }
  {
    auto st = db.query("SELECT gm.group_id, gm.account_id FROM group_members gm JOIN groups g ON g.id = gm.group_id "
                       "WHERE g.team_id = ?1",
                       teamId);
    while (st.step()) {
      // Group members who are not active in the team are passed over, which keeps them out of the
      // rights below.
      auto it = people.find(st.text(1));
      if (it != people.end()) it->second.groups.insert(st.text(0));
    }
  }
  std::vector<std::string> vaults;
  {
    auto st = db.query("SELECT id FROM vaults WHERE team_id = ?1 AND kind = 'shared'", teamId);
    while (st.step()) vaults.push_back(st.text(0));
  }
  for (const auto &vaultId : vaults) {
    std::vector<Grant> grants;
    {
      auto st = db.query("SELECT kind, grantee_id, perms FROM vault_grants WHERE vault_id = ?1", vaultId);
      while (st.step()) grants.push_back({st.text(0), st.text(1), st.int64(2)});
    }
    std::map<std::string, std::int64_t> wanted;
    for (const auto &[accountId, person] : people) {
      std::int64_t perms = 0;
      // Administrators get full rights to every shared vault, whatever its grants say.
      if (isAdminRole(person.role)) {
        perms = kAllPermissions;
      } else {
        // Rights add up over all matching grants: 1 from a group and 2 given directly make 3. A
        // person with no match gets no entry in wanted, and so loses any row they have.
        for (const auto &g : grants) {
          // Guests see only what is shared with them directly.
          if ((g.kind == "everyone" && person.role != "guest") || (g.kind == "member" && g.id == accountId) ||
              (g.kind == "group" && person.groups.count(g.id)))
            perms |= g.perms;
        }
      }
      if (perms != 0) wanted[accountId] = perms;
    }
    std::map<std::string, bool> current; // account -> holds a copy of some key
    {
      auto st = db.query("SELECT account_id, wrapped_key IS NOT NULL FROM vault_access WHERE vault_id = ?1", vaultId);
      while (st.step()) current[st.text(0)] = st.boolean(1);
    }
    bool lostKeyHolder = false;
    for (const auto &[accountId, heldKey] : current) {
      if (wanted.count(accountId)) continue;
      db.execute("DELETE FROM vault_access WHERE vault_id = ?1 AND account_id = ?2", vaultId, accountId);
      // A copy of any key version counts. Someone removed while still waiting for a key never held
      // one here, so they cause no rotation.
      lostKeyHolder = lostKeyHolder || heldKey;
    }
    if (lostKeyHolder) db.execute("UPDATE vaults SET rotate_pending = 1 WHERE id = ?1", vaultId);
    // The update leaves wrapped_key and key_version alone, so people who stay keep their key when
    // their rights change. A new row starts with no key and version 0, which marks the person as
    // waiting.
    for (const auto &[accountId, perms] : wanted) {
      if (current.count(accountId))
        db.execute("UPDATE vault_access SET perms = ?3 WHERE vault_id = ?1 AND account_id = ?2", vaultId, accountId,
                   perms);
      else
        db.execute("INSERT INTO vault_access (vault_id, account_id, perms, wrapped_key, key_version) "
                   "VALUES (?1, ?2, ?3, NULL, 0)",
                   vaultId, accountId, perms);
    }
  }
  // Recoveries and escrow deposits follow the same changes.
  dropVoidRecoveries(db, teamId);
}

} // namespace zqr::server::store
