#pragma once
// Who may use a shared vault. Grants name everyone, a group or one person; the rights
// each person ends up with are kept in vault_access, recomputed after every change of
// grants, roles, statuses or groups. Someone who loses access loses their copy of the
// key, and the vault is marked for a new key; someone who gains access waits for the
// key (a row without one) until a key holder hands it out.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zqr::server::store {

struct Grant {
  std::string kind; // everyone, group, member
  std::string id;   // empty for everyone
  std::int64_t perms = 0;
};

// Reads a `grants` list: kinds and ids must name this organisation's groups and people,
// perms 0 to 255 (grants of 0 are dropped). Else 400 "bad_field".
std::vector<Grant> readGrants(db::Connection &db, const std::string &teamId, const nlohmann::json &grants);
void replaceGrants(db::Connection &db, const std::string &vaultId, const std::vector<Grant> &grants);
nlohmann::json grantsOf(db::Connection &db, const std::string &vaultId);

// Brings vault_access of every shared vault of the organisation in line with its grants
// and members, and ends the recoveries and escrow deposits the change voids
// (dropVoidRecoveries). Run inside the transaction of the change.
void refreshTeamAccess(db::Connection &db, const std::string &teamId);

} // namespace zqr::server::store
