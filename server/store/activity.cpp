/*
 * Writes one activity row per event, stamped with the current time, with empty account, team and
 * target fields stored as NULL.
 */
#include "store/activity.hpp"

#include "clock.hpp"

namespace zqr::server::store {

namespace {
std::optional<std::string> nullIfEmpty(const std::string &s) {
  if (s.empty()) return std::nullopt;
  return s;
}
} // namespace

void recordActivity(db::Connection &db, const ActivityEvent &e) {
  std::optional<std::string> meta;
  // Only a JSON object is stored; the default null, or any other kind of value, leaves the column
  // NULL.
  if (e.meta.is_object()) meta = e.meta.dump();
  db.execute("INSERT INTO activity (account_id, team_id, action, at, ip, target_kind, target_id, target_name, meta) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
             nullIfEmpty(e.accountId), nullIfEmpty(e.teamId), e.action, nowMs(), e.ip, nullIfEmpty(e.targetKind),
             nullIfEmpty(e.targetId), nullIfEmpty(e.targetName), meta);
}

} // namespace zqr::server::store
