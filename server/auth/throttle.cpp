/*
 * Keeps a sliding-window count per budget and key as rows in throttle_events. takeAll is the
 * combined check and count, and take is its one-budget case; both rest on waitMs to judge and
 * record to insert. Callers pass the clock in, so one `now` serves the check, the count and a
 * later giveBack.
 */
#include "auth/throttle.hpp"

#include "http/errors.hpp"

#include <algorithm>

namespace zqr::server::auth {

std::int64_t Throttle::waitMs(db::Connection &db, const std::string &key, std::int64_t now) const {
  // The newest `limit_` events in the window; the oldest of them must leave it before
  // one more is allowed.
  auto st = db.query("SELECT at FROM throttle_events WHERE budget = ?1 AND subject = ?2 AND at > ?3 "
                     "ORDER BY at DESC LIMIT ?4",
                     budget_, key, now - windowMs_, static_cast<std::int64_t>(limit_));
  int counted = 0;
  std::int64_t blocking = 0;
  while (st.step()) {
    ++counted;
    blocking = st.int64(0);
  }
  // With limit 3, a 60000 ms window and events at 1000, 5000 and 9000, a call at 10000 finds
  // blocking 1000 and answers 51000.
  if (counted < limit_) return 0;
  // Zero means "go on", so a refusal is at least 1, even for a limit of 0, which reads no row.
  return std::max<std::int64_t>(1, blocking + windowMs_ - now);
}

void Throttle::record(db::Connection &db, const std::string &key, std::int64_t now) const {
  db.execute("INSERT INTO throttle_events (budget, subject, at) VALUES (?1, ?2, ?3)", budget_, key, now);
}

std::int64_t Throttle::take(db::Connection &db, const std::string &key, std::int64_t now) const {
  return takeAll(db, {{this, key}}, now);
}

std::int64_t Throttle::takeAll(db::Connection &db,
                               const std::vector<std::pair<const Throttle *, std::string>> &budgets,
                               std::int64_t now) {
  db::Transaction tx(db);
  std::int64_t wait = 0;
  for (const auto &[throttle, key] : budgets) wait = std::max(wait, throttle->waitMs(db, key, now));
  if (wait) return wait; // rolled back: nothing counted
  for (const auto &[throttle, key] : budgets) throttle->record(db, key, now);
  tx.commit();
  return 0;
}

void Throttle::giveBack(db::Connection &db, const std::string &key, std::int64_t at) const {
  // Events can share budget, subject and time; the physical row address lets exactly one go.
  const char *row = db.dialect() == db::Dialect::Postgres ? "ctid" : "rowid";
  db.execute(std::string("DELETE FROM throttle_events WHERE ") + row + " IN (SELECT " + row +
                 " FROM throttle_events WHERE budget = ?1 AND subject = ?2 AND at = ?3 LIMIT 1)",
             budget_, key, at);
}

void Throttle::sweep(db::Connection &db, std::int64_t now) const {
  // The exact complement of the `at >` test in waitMs, so no event still counting is deleted.
  db.execute("DELETE FROM throttle_events WHERE budget = ?1 AND at <= ?2", budget_, now - windowMs_);
}

std::string describeWait(std::int64_t waitMs) {
  // Both steps round up: 59001 ms reads "1 minute", 61000 ms "2 minutes".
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
