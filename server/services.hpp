#pragma once
// Everything a route handler may use, built once at start.
#include "auth/challenges.hpp"
#include "auth/sessions.hpp"
#include "auth/server_secret.hpp"
#include "breach/range_store.hpp"
#include "config.hpp"
#include "db/database.hpp"
#include "files/file_store.hpp"
#include "mail/mailer.hpp"

#include <memory>

namespace zqr::server {

struct Services {
  explicit Services(Config cfg);

  Config config;
  auth::ServerSecret secret;
  db::Database db;
  std::unique_ptr<mail::Mailer> mailer;
  auth::ChallengeStore challenges;
  files::FileStore files;
  breach::RangeStore breach;

  auth::SessionLifetimes lifetimes() const { return {config.accessTtlMs, config.refreshTtlMs}; }
};

} // namespace zqr::server
