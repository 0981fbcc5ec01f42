#pragma once
// Sign-in challenges between srp/init and the proof that answers them. They live in the
// database, so the proof may reach another service instance than the one that made
// the challenge; the server's secret ephemeral value is kept sealed under the service
// secret. A challenge expires after a few minutes and is used at most once.
//
// A challenge id is sealed under the service secret and names its address, its expiry and
// whether it is a stand-in: an address without an account gets a stand-in challenge that
// is never stored (so unknown addresses cannot fill the table), yet its id looks like any
// other and is refused the way a wrong password is, once, until it would have expired.
#include "auth/server_secret.hpp"
#include "auth/throttle.hpp"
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
  std::shared_ptr<crypto::SrpServerSession> srp; // null for a stand-in
  std::int64_t expiresAt = 0;
};

class ChallengeStore {
public:
  ChallengeStore(const ServerSecret &secret, std::int64_t ttlMs);
  // Stores the challenge made for an account's `verifier` and returns its id. Throws
  // HttpError 429 when too many are open.
  std::string add(db::Connection &db, const std::string &accountId, const std::string &email,
                  const crypto::Bytes &verifier, const crypto::SrpServerSession &srp);
  // The id of a stand-in challenge for `email`; nothing is stored.
  std::string standIn(const std::string &email) const;
  // Removes and returns the challenge, if it exists, has not expired and was made for the
  // account's current verifier (a password changed or recovered meanwhile voids it). Runs
  // on its own (outside any transaction), so a challenge is spent even when the proof fails.
  std::optional<Challenge> take(db::Connection &db, const std::string &id);
  // Forgets expired challenges and spent stand-ins.
  void sweep(db::Connection &db, std::int64_t now) const;

private:
  std::string seal(bool standIn, std::int64_t expiresAt, const std::string &email) const;
  const ServerSecret &secret_;
  std::int64_t ttlMs_;
  Throttle spentStandIns_; // one use per stand-in id while it could be valid
};

} // namespace zqr::server::auth
