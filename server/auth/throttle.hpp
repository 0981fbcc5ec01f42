#pragma once
// Counts events (failed sign-ins, wrong codes, codes sent) per key (an account id or a
// caller's address) over a sliding window, and says how long a key must wait once it
// has used its budget. The events live in the database, so every service instance
// counts against the same budget and a restart forgets nothing.
#include "db/database.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zqr::server::auth {

class Throttle {
public:
  // `budget` names this budget's rows; each budget has its own name.
  Throttle(std::string budget, int limit, std::int64_t windowMs)
      : budget_(std::move(budget)), limit_(limit), windowMs_(windowMs) {}

  // 0 while the key may go on; otherwise the milliseconds until its oldest counted
  // event leaves the window.
  std::int64_t waitMs(db::Connection &db, const std::string &key, std::int64_t now) const;
  // Runs on its own (never inside the caller's transaction, whose rollback would undo
  // the count).
  void record(db::Connection &db, const std::string &key, std::int64_t now) const;
  // Checks and counts in one write transaction (so parallel requests and other instances
  // cannot all pass the check before any is counted): 0 when counted, else the wait.
  // Never inside the caller's transaction.
  std::int64_t take(db::Connection &db, const std::string &key, std::int64_t now) const;
  // Takes one event from each budget, or none: 0 when all were counted, else the longest
  // wait.
  static std::int64_t takeAll(db::Connection &db,
                              const std::vector<std::pair<const Throttle *, std::string>> &budgets,
                              std::int64_t now);
  // Gives back one event counted at `at` (an attempt that turned out not to count).
  void giveBack(db::Connection &db, const std::string &key, std::int64_t at) const;
  // Forgets events that left the window.
  void sweep(db::Connection &db, std::int64_t now) const;

private:
  std::string budget_;
  int limit_;
  std::int64_t windowMs_;
};

// Refuses with 429, the code, "<what> Try again in N minutes." and Retry-After.
[[noreturn]] void refuseForAWhile(const std::string &code, const std::string &what, std::int64_t waitMs);

// "12 minutes", "1 minute", "40 seconds": how a wait reads in a message.
std::string describeWait(std::int64_t waitMs);

} // namespace zqr::server::auth
