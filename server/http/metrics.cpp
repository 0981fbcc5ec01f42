/*
 * Counts what the service does and writes the counts out as one Prometheus text page. observe adds
 * each answered request to maps and totals under a mutex, while the in-flight, janitor and mail
 * counts are atomics that need no lock. render reads both kinds, adds the database layer's own
 * statistics and ends with the gauges its caller supplies. Counts live in memory only and start at
 * zero with the process.
 */
#include "http/metrics.hpp"

#include "db/database.hpp"

#include <cstdio>
#include <vector>

namespace zqr::server::http {

namespace {
// Compared with the full route pattern, "/api" included, as the router passes it to observe. If
// that route is renamed, this must change too or the failures stop being counted.
constexpr const char *kSignInProof = "/api/v1/auth/srp/verify";

// Nine significant digits without trailing zeros, so the bucket bound 0.0025 prints as "0.0025"
// and 10.0 as "10".
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The format wants these two lines once per metric, ahead of its samples, so callers write them
// outside their loops.
void header(std::string &out, const char *name, const char *type, const char *help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}
} // namespace

// Backslash and quote get a backslash in front, and a line break becomes the two characters \n,
// since a raw one would end the sample line.
std::string metricLabel(const std::string &value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void Metrics::observe(const std::string &method, const std::string &pattern, int status, double seconds) {
  std::lock_guard lock(mutex_);
  ++requests_[{method, pattern, status}];
  auto &l = latency_[pattern];
  // Buckets are cumulative, as the format asks: 0.03 seconds adds to the 0.05 bucket and to each
  // larger one. A request of 20 seconds fits none of them and shows up only in count and sum.
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++l.buckets[i];
  ++l.count;
  l.sum += seconds;
  // A 429 on the sign-in route is left out here and counted as throttled below, so one request
  // never adds to both totals.
  if (pattern == kSignInProof && status >= 400 && status != 429) ++signInFailures_;
  if (status == 429) ++throttled_;
}

std::string Metrics::render(const std::vector<Gauge> &gauges) const {
  std::string out;
  {
    // Held only while the guarded maps and totals are read. The atomics and database figures are
    // read after it, so the page isn't one exact moment: a request finishing meanwhile may show in
    // one part and not another.
    std::lock_guard lock(mutex_);
    header(out, "zentrovale_http_requests_total", "counter", "Requests answered, by method, route pattern and status.");
    for (const auto &[key, n] : requests_) {
      const auto &[method, route, status] = key;
      out += "zentrovale_http_requests_total{method=\"" + metricLabel(method) + "\",route=\"" + metricLabel(route) +
             "\",status=\"" + std::to_string(status) + "\"} " + std::to_string(n) + "\n";
    }
    header(out, "zentrovale_http_request_duration_seconds", "histogram", "Time to answer a request, by route pattern.");
    for (const auto &[route, l] : latency_) {
      const std::string label = "route=\"" + metricLabel(route) + "\"";
      for (std::size_t i = 0; i < kBuckets.size(); ++i)
        out += "zentrovale_http_request_duration_seconds_bucket{" + label + ",le=\"" + number(kBuckets[i]) + "\"} " +
               std::to_string(l.buckets[i]) + "\n";
      // The +Inf bucket must equal the total count, so it is written from count rather than kept
      // as a bucket of its own.
      out += "zentrovale_http_request_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(l.count) +
             "\n";
      out += "zentrovale_http_request_duration_seconds_sum{" + label + "} " + number(l.sum) + "\n";
      out += "zentrovale_http_request_duration_seconds_count{" + label + "} " + std::to_string(l.count) + "\n";
    }
    header(out, "zentrovale_signin_failures_total", "counter", "Sign-in proofs refused (wrong password or spent challenge).");
    out += "zentrovale_signin_failures_total " + std::to_string(signInFailures_) + "\n";
    header(out, "zentrovale_throttled_total", "counter", "Requests refused by a budget (429).");
    out += "zentrovale_throttled_total " + std::to_string(throttled_) + "\n";
  }
  header(out, "zentrovale_http_requests_in_flight", "gauge", "Requests being handled now.");
  out += "zentrovale_http_requests_in_flight " + std::to_string(inFlight_.load()) + "\n";
  header(out, "zentrovale_janitor_runs_total", "counter", "Janitor passes, by outcome.");
  out += "zentrovale_janitor_runs_total{outcome=\"ok\"} " + std::to_string(janitorRuns_.load()) + "\n";
  out += "zentrovale_janitor_runs_total{outcome=\"failed\"} " + std::to_string(janitorFailures_.load()) + "\n";

  header(out, "zentrovale_mail_total", "counter", "Messages handed to the outbox or the SMTP server, by outcome.");
  out += "zentrovale_mail_total{outcome=\"sent\"} " + std::to_string(mailSent_.load()) + "\n";
  out += "zentrovale_mail_total{outcome=\"failed\"} " + std::to_string(mailFailed_.load()) + "\n";

  const auto &db = db::stats();
  header(out, "zentrovale_db_pool_waits_total", "counter", "Requests that waited for a free database connection.");
  out += "zentrovale_db_pool_waits_total " + std::to_string(db.poolWaits.load()) + "\n";
  header(out, "zentrovale_db_pool_wait_seconds_total", "counter", "Time spent waiting for a free database connection.");
  // Waits are gathered in nanoseconds and divided by 1e9 for the page, so 1500000000 prints as
  // 1.5.
  out += "zentrovale_db_pool_wait_seconds_total " + number(static_cast<double>(db.poolWaitNanos.load()) / 1e9) + "\n";
  header(out, "zentrovale_db_write_transactions_total", "counter", "Write transactions started.");
  out += "zentrovale_db_write_transactions_total " + std::to_string(db.writeTransactions.load()) + "\n";
  header(out, "zentrovale_db_write_lock_wait_seconds_total", "counter",
         "Time spent waiting for the writers' lock (one writer at a time).");
  out += "zentrovale_db_write_lock_wait_seconds_total " + number(static_cast<double>(db.lockWaitNanos.load()) / 1e9) +
         "\n";

  for (const auto &g : gauges) {
    header(out, g.name.c_str(), "gauge", g.help.c_str());
    for (const auto &[labelValue, v] : g.byLabel) {
      out += g.name;
      // A gauge without a label name prints as a bare name and value, so its map should hold a
      // single entry; a second would repeat the same series.
      if (!g.label.empty()) out += "{" + g.label + "=\"" + metricLabel(labelValue) + "\"}";
      out += " " + number(v) + "\n";
    }
  }
  return out;
}

} // namespace zqr::server::http
