#pragma once
// Organisations and their members: who belongs where, in which role and status, and
// the administrator check every administration route starts with.
#include "db/database.hpp"

#include <optional>
#include <string>

namespace zqr::server::store {

struct Member {
  std::string teamId;
  std::string accountId;
  std::string role;   // owner, admin, member, guest
  std::string status; // pending, active, suspended
  bool travel = false;
};

// Owners and administrators run the organisation and manage every shared vault.
bool isAdminRole(const std::string &role);
bool isAssignableRole(const std::string &role); // what an invitation or role change may give

std::optional<Member> findMember(db::Connection &db, const std::string &teamId, const std::string &accountId);
// The member of the caller's organisation, or 404 "not_found" (another organisation's
// people read like nobody).
Member requireMember(db::Connection &db, const std::string &teamId, const std::string &accountId);
// The caller's own membership, which must be an active owner or administrator (else 403).
Member requireAdmin(db::Connection &db, const std::string &accountId);

std::string teamPlan(db::Connection &db, const std::string &teamId);
// Organisations of one ("individual") have no members to invite or share with.
bool hasMembers(const std::string &plan);

// Moves a person from one organisation to another with their private vaults, as `role` and
// `status` there; their group memberships in the old one end. Vault access in either
// organisation is the caller's to refresh (refreshTeamAccess).
void moveMember(db::Connection &db, const std::string &accountId, const std::string &fromTeamId,
                const std::string &toTeamId, const std::string &role, const std::string &status);
// People in the organisation besides `except`, whatever their status (closed accounts aside).
std::int64_t otherMembers(db::Connection &db, const std::string &teamId, const std::string &except);

// Active owners and administrators, leaving out `except` (the person being changed).
std::int64_t otherActiveAdmins(db::Connection &db, const std::string &teamId, const std::string &except);
// 409 "last_admin" unless someone else still runs the organisation.
void requireAnotherAdmin(db::Connection &db, const std::string &teamId, const std::string &except);

} // namespace zqr::server::store
