#include "auth/challenges.hpp"

#include "clock.hpp"
#include "crypto/ids.hpp"
#include "http/errors.hpp"

namespace zqr::server::auth {

namespace {
// Bounds the memory an unauthenticated caller can make the service hold.
constexpr std::size_t kMaxOpenChallenges = 100000;
} // namespace

void ChallengeStore::pruneExpired(std::int64_t now) {
  for (auto it = open_.begin(); it != open_.end();) {
    if (it->second.expiresAt <= now)
      it = open_.erase(it);
    else
      ++it;
  }
}

std::string ChallengeStore::add(std::string accountId, std::string email,
                                std::shared_ptr<crypto::SrpServerSession> srp) {
  std::int64_t now = nowMs();
  std::string id = crypto::randomToken();
  std::lock_guard lock(mutex_);
  if (open_.size() >= kMaxOpenChallenges) {
    pruneExpired(now);
    if (open_.size() >= kMaxOpenChallenges)
      throw http::HttpError(429, "too_many_requests", "Too many sign-in attempts right now. Try again in a minute.");
  }
  open_[id] = Challenge{std::move(accountId), std::move(email), std::move(srp), now + ttlMs_};
  return id;
}

std::optional<Challenge> ChallengeStore::take(const std::string &id) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(id);
  if (it == open_.end()) return std::nullopt;
  Challenge c = std::move(it->second);
  open_.erase(it);
  if (c.expiresAt <= nowMs()) return std::nullopt;
  return c;
}

} // namespace zqr::server::auth
