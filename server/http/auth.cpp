/*
 * Finds the session behind a bearer token by the token's hash, refuses it if there is none or it
 * has expired, and returns the caller's ids. It uses the request's own connection, and writes only
 * when the last-seen time is due.
 */
#include "http/auth.hpp"

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/errors.hpp"

namespace zqr::server::http {

namespace {
// Recording "last seen" on every poll would make every read a write; once a minute is
// what the devices list needs.
constexpr std::int64_t kLastSeenResolutionMs = 60 * 1000;
} // namespace

Principal authenticate(Context &ctx) {
  const std::string header = ctx.request().get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
    unauthorized("unauthorized", "You’re signed out. Sign in again.");
  auto hash = auth::hashToken(std::string_view(header).substr(prefix.size()));

  auto &db = ctx.db();
  Principal p;
  std::int64_t expires = 0, lastSeen = 0;
  {
    // A closed account, a suspended member and an account in no team yield no row, so they get the
    // same answer as an unknown token.
    auto st = db.query(
        "SELECT s.id, s.account_id, s.device_id, s.access_expires_at, s.last_seen_at, m.team_id "
        "FROM sessions s JOIN accounts a ON a.id = s.account_id "
        "JOIN team_members m ON m.account_id = s.account_id "
        "WHERE s.access_hash = ?1 AND a.closed_at IS NULL AND m.status <> 'suspended'",
        hash);
    if (!st.step()) unauthorized("unauthorized", "You’re signed out. Sign in again.");
    // Principal's fields are account, session, device and team, hence the column order 1, 0, 2, 5.
    p = Principal{st.text(1), st.text(0), st.text(2), st.text(5)};
    expires = st.int64(3);
    lastSeen = st.int64(4);
  }
  std::int64_t now = nowMs();
  if (now >= expires) unauthorized("token_expired", "Your session expired.");
  // 59,999 ms after the last update nothing is written; at 60,000 both tables get the same time in
  // one transaction.
  if (now - lastSeen >= kLastSeenResolutionMs) {
    db::Transaction tx(db);
    db.execute("UPDATE sessions SET last_seen_at = ?1 WHERE id = ?2", now, p.sessionId);
    db.execute("UPDATE account_devices SET last_seen_at = ?1 WHERE account_id = ?2 AND device_id = ?3", now,
               p.accountId, p.deviceId);
    tx.commit();
  }
  return p;
}

} // namespace zqr::server::http
