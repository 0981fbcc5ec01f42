#pragma once
// Sign-in challenges between srp/init and the proof that answers them. They hold the
// server's secret ephemeral value, so they live in memory only, expire after a few
// minutes and are used at most once.
#include "crypto/srp_server.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
  explicit ChallengeStore(std::int64_t ttlMs) : ttlMs_(ttlMs) {}
  // Stores the challenge and returns its id. Throws HttpError 429 when too many are open.
  std::string add(std::string accountId, std::string email, std::shared_ptr<crypto::SrpServerSession> srp);
  // Removes and returns the challenge, if it exists and has not expired.
  std::optional<Challenge> take(const std::string &id);

private:
  void pruneExpired(std::int64_t now);
  std::int64_t ttlMs_;
  std::mutex mutex_;
  std::map<std::string, Challenge> open_;
};

} // namespace zqr::server::auth
