#pragma once
// Everything a route handler may use, built once at start.
#include "auth/challenges.hpp"
#include "auth/email_codes.hpp"
#include "auth/sessions.hpp"
#include "auth/server_secret.hpp"
#include "auth/throttle.hpp"
#include "breach/range_store.hpp"
#include "config.hpp"
#include "db/database.hpp"
#include "files/attachments.hpp"
#include "http/metrics.hpp"
#include "icons/icon_source.hpp"
#include "idp/oidc_client.hpp"
#include "mail/mailer.hpp"

#include <memory>
#include <vector>

namespace zqr::server {

struct Services {
  explicit Services(Config cfg);

  Config config;
  auth::ServerSecret secret;
  db::Database db;
  http::Metrics metrics; // before the mailer, which counts into it
  std::unique_ptr<mail::Mailer> mailer;
  auth::ChallengeStore challenges;
  files::Attachments files;
  breach::RangeStore breach;
  icons::IconSource icons;
  std::unique_ptr<idp::OidcClient> idp; // when a provider is configured

  // Budgets of e-mailed codes (per account), and of sign-ins started and failed (per caller
  // address, per account).
  auth::Throttle codeSends;
  auth::Throttle codeFailures;
  auth::Throttle signInStartsByIp;
  auth::Throttle signInStartsByAccount;
  auth::Throttle signInFailuresByIp;
  auth::Throttle signInFailuresByAccount;
  // Invitations mailed, per inviting administrator and per organisation.
  auth::Throttle invitesByInviter;
  auth::Throttle invitesByTeam;
  // Share links opened without an account: requests per caller address, and the codes
  // sent and wrong codes per link.
  auth::Throttle shareRequestsByIp;
  auth::Throttle shareCodeSends;
  auth::Throttle shareCodeFailures;
  // Wrong codes sent for a recovery the service does not hold (a lookup's stand-in), and the
  // ones that have had their "too many": so a stand-in refuses as a real recovery does.
  auth::Throttle recoveryStandInGuesses;
  auth::Throttle recoveryStandInsSpent;

  auth::SessionLifetimes lifetimes() const { return {config.accessTtlMs, config.refreshTtlMs}; }
  auth::CodeGuard codeGuard(db::Connection &conn) {
    return {conn, secret, codeSends, codeFailures, config.maxCodeAttempts};
  }
  auth::CodeGuard shareCodeGuard(db::Connection &conn) {
    return {conn, secret, shareCodeSends, shareCodeFailures, config.maxCodeAttempts};
  }
  // Every budget, for the janitor's sweep.
  std::vector<const auth::Throttle *> throttles() const;
};

} // namespace zqr::server
