#pragma once
// The service's counters in the Prometheus text format, for the operator's metrics listener
// (off unless --metrics-listen is given; never on the public address). Labels carry route
// patterns ("/api/v1/items/{itemId}"), methods and statuses only: never an address, an id,
// an e-mail address or a token.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace zqr::server::http {

class Metrics {
public:
  // Upper bounds of the latency buckets, in seconds.
  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1.0,  2.5,   10.0};

  // One answered request (the router calls this for every request it routes).
  void observe(const std::string &method, const std::string &pattern, int status, double seconds);
  void started() { ++inFlight_; }
  void finished() { --inFlight_; }
  void janitorRun(bool ok) { ++(ok ? janitorRuns_ : janitorFailures_); }
  void mailSent(bool ok) { ++(ok ? mailSent_ : mailFailed_); }

  // Extra gauges read when the page is made (from the database, say).
  struct Gauge {
    std::string name, help;
    std::map<std::string, double> byLabel; // label value of `label` -> value; "" for none
    std::string label;
  };
  std::string render(const std::vector<Gauge> &gauges) const;

private:
  struct Latency {
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_; // method, route, status
  std::map<std::string, Latency> latency_;                                       // route
  std::uint64_t signInFailures_ = 0;
  std::uint64_t throttled_ = 0;
  std::atomic<std::int64_t> inFlight_{0};
  std::atomic<std::uint64_t> janitorRuns_{0}, janitorFailures_{0};
  std::atomic<std::uint64_t> mailSent_{0}, mailFailed_{0};
};

// A label value in the text format's escaping.
std::string metricLabel(const std::string &value);

} // namespace zqr::server::http
