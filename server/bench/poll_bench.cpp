// zqr-bench-server: how many vault-list polls (GET /v1/vaults) the service answers per
// second on loopback with 50 signed-in clients polling at once, and their latency.
//
//   zqr-bench-server [--clients N] [--seconds S] [--vaults V]
//
// Runs the service in this process on a free port with a temporary data directory.
// The service's request log goes to stderr; send it to /dev/null for a clean report.
#include "app.hpp"
#include "bench/bench_accounts.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

} // namespace

int main(int argc, char **argv) {
  int clients = 50, seconds = 10, vaults = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (flag == "--clients") clients = value;
    else if (flag == "--seconds") seconds = value;
    else if (flag == "--vaults") vaults = value;
  }
  zqr::crypto::initSodium();
  auto dir = std::filesystem::temp_directory_path() / ("zqr-bench-" + zqr::crypto::randomToken(6));
  zqr::server::Config cfg;
  cfg.listenPort = 0;
  cfg.dataDir = dir;
  cfg.threads = clients + 8;
  int port = 0;
  {
    zqr::server::App app(cfg);
    port = app.bind();
    std::thread server([&] { app.run(); });

    std::vector<std::string> tokens;
    for (int i = 0; i < clients; ++i) tokens.push_back(zqr::server::bench::signUpBenchAccount(port, i, vaults).token);

    std::atomic<bool> go{false}, done{false};
    std::atomic<int> ready{0};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i) {
      workers.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        httplib::Headers auth = {{"Authorization", "Bearer " + tokens[static_cast<std::size_t>(i)]},
                                 {"Content-Type", "application/json"}};
        auto &mine = latencies[static_cast<std::size_t>(i)];
        client.Get("/api/v1/vaults", auth); // connect before the clock starts
        ++ready;
        while (!go) std::this_thread::yield();
        while (!done) {
          auto t0 = Clock::now();
          auto res = client.Get("/api/v1/vaults", auth);
          auto t1 = Clock::now();
          if (!res || res->status != 200) ++failures;
          else mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
      });
    }
    while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto started = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    done = true;
    for (auto &w : workers) w.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> all;
    for (auto &l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    std::printf("clients %d, vaults per account %d, %d s\n", clients, vaults, seconds);
    std::printf("polls %zu, failures %ld, %.0f polls/s\n", all.size(), failures.load(),
                static_cast<double>(all.size()) / elapsed);
    std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(all, 0.50), percentile(all, 0.99),
                all.empty() ? 0.0 : all.back());
    app.stop();
    server.join();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
