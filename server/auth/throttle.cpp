#include "auth/throttle.hpp"

#include "http/errors.hpp"

#include <algorithm>
#include <iterator>

namespace zqr::server::auth {

namespace {
// Beyond this many keys the idle ones are dropped, so a flood of addresses cannot grow
// the table without end.
constexpr std::size_t kMaxKeys = 100000;
} // namespace

void Throttle::prune(std::deque<std::int64_t> &events, std::int64_t now) const {
  while (!events.empty() && events.front() <= now - windowMs_) events.pop_front();
}

void Throttle::forgetIdleKeys(std::int64_t now) {
  for (auto it = events_.begin(); it != events_.end();) {
    prune(it->second, now);
    it = it->second.empty() ? events_.erase(it) : std::next(it);
  }
}

std::int64_t Throttle::waitMs(const std::string &key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end()) return 0;
  prune(it->second, now);
  if (static_cast<int>(it->second.size()) < limit_) return 0;
  // The event that must leave the window before one more is allowed.
  std::int64_t blocking = it->second[it->second.size() - static_cast<std::size_t>(limit_)];
  return std::max<std::int64_t>(1, blocking + windowMs_ - now);
}

void Throttle::record(const std::string &key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (events_.size() >= kMaxKeys && !events_.count(key)) forgetIdleKeys(now);
  auto &events = events_[key];
  prune(events, now);
  events.push_back(now);
  // Only the newest `limit_` events can ever decide a wait.
  while (events.size() > static_cast<std::size_t>(limit_)) events.pop_front();
}

std::string describeWait(std::int64_t waitMs) {
  std::int64_t seconds = (waitMs + 999) / 1000;
  if (seconds < 60) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  std::int64_t minutes = (seconds + 59) / 60;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

void refuseForAWhile(const std::string &code, const std::string &what, std::int64_t waitMs) {
  http::HttpError error(429, code, what + " Try again in " + describeWait(waitMs) + ".");
  error.withHeader("Retry-After", std::to_string((waitMs + 999) / 1000));
  throw error;
}

} // namespace zqr::server::auth
