#pragma once
// Sessions: a short-lived access token and a rotating refresh token per signed-in
// device. Renewal spends the refresh token; presenting a spent one again ends the
// session, because only a stolen copy can still hold it.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace zqr::server {
struct Config;
}

namespace zqr::server::auth {

struct SessionLifetimes {
  std::int64_t accessMs;
  std::int64_t refreshMs;
};

// 403 "suspended" when the account's organisation has suspended it.
void refuseSuspended(db::Connection &db, const std::string &accountId);

// Creates a session and answers the session record {accessToken, refreshToken,
// accessExpiresAt}; a suspended member gets none (403 "suspended"). Runs inside the
// caller's transaction.
nlohmann::json createSession(db::Connection &db, const std::string &accountId, const std::string &deviceId,
                             const SessionLifetimes &lifetimes);

enum class RefreshOutcome { Renewed, Unknown, Expired, Reused };

struct RefreshResult {
  RefreshOutcome outcome;
  nlohmann::json session;  // when Renewed
  std::string accountId;   // when Reused: whose session was ended
};

// A suspended member's refresh token reads as unknown.
RefreshResult refreshSession(db::Connection &db, const std::string &refreshToken, const SessionLifetimes &lifetimes);

void endSession(db::Connection &db, const std::string &sessionId);
// Ends every session of the account, except `keepSessionId` when given.
void endAccountSessions(db::Connection &db, const std::string &accountId, const std::string &keepSessionId = {});
void endDeviceSessions(db::Connection &db, const std::string &accountId, const std::string &deviceId);

} // namespace zqr::server::auth
