#pragma once
// Sign-in challenges between srp/init and the proof that answers them. They live in the
// database, so the proof may reach another service instance than the one that made
// the challenge; the server's secret ephemeral value is kept sealed under the service
// secret. A challenge expires after a few minutes and is used at most once.
#include "auth/server_secret.hpp"
#include "crypto/srp_server.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zqr::server::auth {

struct Challenge {
  std::string accountId; // empty: the address has no account (a stand-in challenge)
  std::string email;     // the normalised address asked about
  std::shared_ptr<crypto::SrpServerSession> srp;
  std::int64_t expiresAt = 0;
};

class ChallengeStore {
public:
  ChallengeStore(const ServerSecret &secret, std::int64_t ttlMs) : secret_(secret), ttlMs_(ttlMs) {}
  // Stores the challenge made for `verifier` and returns its id. Throws HttpError 429
  // when too many are open.
  std::string add(db::Connection &db, const std::string &accountId, const std::string &email,
                  const crypto::Bytes &verifier, const crypto::SrpServerSession &srp);
  // Removes and returns the challenge, if it exists and has not expired. Runs on its own
  // (outside any transaction), so a challenge is spent even when the proof fails.
  std::optional<Challenge> take(db::Connection &db, const std::string &id);
  // Forgets expired challenges.
  static void sweep(db::Connection &db, std::int64_t now);

private:
  const ServerSecret &secret_;
  std::int64_t ttlMs_;
};

} // namespace zqr::server::auth
