#pragma once
// The organisation as GET /v1/team shows it, its activity log and its reports.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace zqr::server::store {

// {team, me, members, groups, vaults}. Administrators see every shared vault; others
// those they can use. Pending members and guests see only themselves, the owner and the
// active administrators (those limited to their names, roles and keys), and their own groups.
nlohmann::json teamRecord(db::Connection &db, const std::string &teamId, const std::string &accountId);

// The newest `limit` entries of the organisation's log, newest first.
nlohmann::json teamActivity(db::Connection &db, const std::string &teamId, std::int64_t limit);

// The organisation's entries after the one with id `after`, oldest first, at most `limit`:
// each the entry of teamActivity plus `cursor` (its id, as text) and the caller's `ip`.
// Ids grow in the order writes commit (one writer at a time), so reading on from the
// last cursor misses nothing and repeats nothing.
nlohmann::json teamActivityAfter(db::Connection &db, const std::string &teamId, std::int64_t after, std::int64_t limit);

// {people, access, recovery}.
nlohmann::json teamReports(db::Connection &db, const std::string &teamId);

} // namespace zqr::server::store
