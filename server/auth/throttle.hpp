#pragma once
// Counts events (failed sign-ins, wrong codes, codes sent) per key (an account id or a
// caller's address) over a sliding window, and says how long a key must wait once it
// has used its budget. Kept in memory: a restart forgets the counts, which costs an
// attacker a restart they cannot cause.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zqr::server::auth {

class Throttle {
public:
  Throttle(int limit, std::int64_t windowMs) : limit_(limit), windowMs_(windowMs) {}

  // 0 while the key may go on; otherwise the milliseconds until its oldest counted
  // event leaves the window.
  std::int64_t waitMs(const std::string &key, std::int64_t now);
  void record(const std::string &key, std::int64_t now);

private:
  void prune(std::deque<std::int64_t> &events, std::int64_t now) const;
  void forgetIdleKeys(std::int64_t now);

  int limit_;
  std::int64_t windowMs_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> events_;
};

// Refuses with 429, the code, "<what> Try again in N minutes." and Retry-After.
[[noreturn]] void refuseForAWhile(const std::string &code, const std::string &what, std::int64_t waitMs);

// "12 minutes", "1 minute", "40 seconds": how a wait reads in a message.
std::string describeWait(std::int64_t waitMs);

} // namespace zqr::server::auth
