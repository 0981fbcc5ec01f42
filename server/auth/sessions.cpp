/*
 * Creates, renews and ends sessions, each with one current access token and a chain of refresh
 * tokens. createSession starts the chain; refreshSession marks the presented token as spent and
 * adds its successor, so a second use can be noticed. The database holds hashes, and the tokens
 * themselves leave only in the returned JSON. The functions that end sessions delete the session
 * row, which refreshSession needs to find for any token to work.
 */
#include "auth/sessions.hpp"
#include "crypto/ids.hpp"

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/errors.hpp"

namespace zqr::server::auth {

namespace {
// The tokens in clear, held just long enough to be returned; they can't be read back from the
// stored hashes.
struct IssuedTokens {
  std::string access;
  std::string refresh;
  std::int64_t accessExpiresAt;
};

nlohmann::json sessionRecord(const IssuedTokens &t) {
  return {{"accessToken", t.access}, {"refreshToken", t.refresh}, {"accessExpiresAt", isoTime(t.accessExpiresAt)}};
}
} // namespace

void refuseSuspended(db::Connection &db, const std::string &accountId) {
  auto st = db.query("SELECT 1 FROM team_members WHERE account_id = ?1 AND status = 'suspended'", accountId);
  if (st.step())
    throw http::HttpError(403, "suspended",
                          "Your organisation suspended your account. Ask an administrator to reactivate it.");
}

// Writes two rows without opening a transaction of its own; a caller that needs both or neither
// must supply one.
nlohmann::json createSession(db::Connection &db, const std::string &accountId, const std::string &deviceId,
                             const SessionLifetimes &lifetimes) {
  // Every way in ends here, so no route can hand a suspended member a session.
  refuseSuspended(db, accountId);
  std::int64_t now = nowMs();
  IssuedTokens t{crypto::randomToken(), crypto::randomToken(), now + lifetimes.accessMs};
  std::string sessionId = crypto::randomToken(16);
  db.execute("INSERT INTO sessions (id, account_id, device_id, access_hash, access_expires_at, refresh_expires_at, "
             "created_at, last_seen_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
             sessionId, accountId, deviceId, hashToken(t.access), t.accessExpiresAt, now + lifetimes.refreshMs, now);
  db.execute("INSERT INTO refresh_tokens (token_hash, session_id) VALUES (?1, ?2)", hashToken(t.refresh), sessionId);
  return sessionRecord(t);
}

// Unknown changes nothing, Reused and Expired end the session, and Renewed replaces both tokens.
// If token A is renewed to B and A then turns up again, the session ends and B stops working too.
RefreshResult refreshSession(db::Connection &db, const std::string &refreshToken, const SessionLifetimes &lifetimes) {
  auto hash = hashToken(refreshToken);
  db::Transaction tx(db);
  std::string sessionId, accountId;
  bool spent = false;
  std::int64_t refreshExpires = 0;
  {
    // The joins and conditions make a closed account, a suspended one and one without a team
    // membership look the same as a token that doesn't exist.
    auto st = db.query("SELECT r.session_id, r.spent, s.account_id, s.refresh_expires_at FROM refresh_tokens r "
                       "JOIN sessions s ON s.id = r.session_id "
                       "JOIN accounts a ON a.id = s.account_id "
                       "JOIN team_members m ON m.account_id = s.account_id "
                       "WHERE r.token_hash = ?1 AND a.closed_at IS NULL AND m.status <> 'suspended'",
                       hash);
    if (!st.step()) return {RefreshOutcome::Unknown, nullptr, {}};
    sessionId = st.text(0);
    spent = st.boolean(1);
    accountId = st.text(2);
    refreshExpires = st.int64(3);
  }
  std::int64_t now = nowMs();
  // A spent token coming back suggests two holders of one chain, and they can't be told apart, so
  // the session ends for both. This is tested before expiry so that reuse is still reported, with
  // its account, on an old session.
  if (spent) {
    endSession(db, sessionId);
    // Needed on this path too: returning without it would drop the deletion and leave the session
    // alive.
    tx.commit();
    return {RefreshOutcome::Reused, nullptr, accountId};
  }
  if (now >= refreshExpires) {
    endSession(db, sessionId);
    tx.commit();
    return {RefreshOutcome::Expired, nullptr, {}};
  }
  IssuedTokens t{crypto::randomToken(), crypto::randomToken(), now + lifetimes.accessMs};
  // Marked and not deleted, because a missing row would be reported as Unknown and reuse would go
  // unseen.
  db.execute("UPDATE refresh_tokens SET spent = 1 WHERE token_hash = ?1", hash);
  db.execute("INSERT INTO refresh_tokens (token_hash, session_id) VALUES (?1, ?2)", hashToken(t.refresh), sessionId);
  // The old access token stops working with the renewal; the refresh lifetime slides.
  db.execute("UPDATE sessions SET access_hash = ?2, access_expires_at = ?3, refresh_expires_at = ?4, "
             "last_seen_at = ?5 WHERE id = ?1",
             sessionId, hashToken(t.access), t.accessExpiresAt, now + lifetimes.refreshMs, now);
  tx.commit();
  return {RefreshOutcome::Renewed, sessionRecord(t), accountId};
}

// Refresh tokens of this session are refused from now on, since the lookup in refreshSession joins
// on the deleted row.
void endSession(db::Connection &db, const std::string &sessionId) {
  db.execute("DELETE FROM sessions WHERE id = ?1", sessionId);
}

// Spares the one session named, such as the one making the request; an id that matches none of
// them ends them all.
void endAccountSessions(db::Connection &db, const std::string &accountId, const std::string &keepSessionId) {
  db.execute("DELETE FROM sessions WHERE account_id = ?1 AND id <> ?2", accountId, keepSessionId);
}

void endDeviceSessions(db::Connection &db, const std::string &accountId, const std::string &deviceId) {
  db.execute("DELETE FROM sessions WHERE account_id = ?1 AND device_id = ?2", accountId, deviceId);
}

} // namespace zqr::server::auth
