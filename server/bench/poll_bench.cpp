// zqr-bench-server: how many requests the service answers per second on loopback with
// many signed-in clients at once, and their latency. `poll` asks for the vault list
// (GET /v1/vaults), the desktop client's steady load; `write` creates items
// (POST /v1/vaults/{id}/items) with an idempotency key as the desktop client sends,
// each a transaction that bumps the vault's revision and stores its answer; the write
// mode also prints the bytes the stored answers take.
//
//   zqr-bench-server [--mode poll|write] [--clients N] [--seconds S] [--vaults V]
//                    [--database postgresql://…] [--instances I]
//
// Runs the service in this process on free ports with a temporary data directory:
// SQLite there, or the given PostgreSQL database (which should be empty); with
// --instances, that many services share the data and the clients take turns among them.
// The services' request log goes to stderr; send it to /dev/null for a clean report.
#include "app.hpp"
#include "bench/bench_accounts.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "db/database.hpp"
#include "http/idempotency.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

struct Running {
  std::unique_ptr<zqr::server::App> app;
  std::thread thread;
  int port = 0;
};

} // namespace

int main(int argc, char **argv) {
  int clients = 50, seconds = 10, vaults = 5, instances = 1;
  std::string mode = "poll", database;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string text = argv[i + 1];
    int value = std::atoi(argv[i + 1]);
    if (flag == "--clients") clients = value;
    else if (flag == "--seconds") seconds = value;
    else if (flag == "--vaults") vaults = value;
    else if (flag == "--instances") instances = std::max(1, value);
    else if (flag == "--mode") mode = text;
    else if (flag == "--database") database = text;
  }
  const bool writes = mode == "write";
  zqr::crypto::initSodium();
  auto dir = std::filesystem::temp_directory_path() / ("zqr-bench-" + zqr::crypto::randomToken(6));
  zqr::server::Config cfg;
  cfg.listenPort = 0;
  cfg.dataDir = dir;
  cfg.databaseUrl = database;
  cfg.threads = clients + 8;
  {
    std::vector<Running> running(static_cast<std::size_t>(instances));
    for (auto &r : running) {
      r.app = std::make_unique<zqr::server::App>(cfg);
      r.port = r.app->bind();
      r.thread = std::thread([app = r.app.get()] { app->run(); });
    }
    auto portFor = [&](int client) { return running[static_cast<std::size_t>(client % instances)].port; };

    std::vector<zqr::server::bench::BenchAccount> accounts;
    for (int i = 0; i < clients; ++i)
      accounts.push_back(zqr::server::bench::signUpBenchAccount(portFor(i + 1), i, vaults));

    std::atomic<bool> go{false}, done{false};
    std::atomic<int> ready{0};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i) {
      workers.emplace_back([&, i] {
        const auto &account = accounts[static_cast<std::size_t>(i)];
        httplib::Client client("127.0.0.1", portFor(i));
        client.set_keep_alive(true);
        // A POST leaves in two writes (headers, body): with Nagle the body waits for the
        // peer's delayed ACK, 40 ms, which capped the write figures at clients / 40 ms.
        client.set_tcp_nodelay(true);
        httplib::Headers auth = {{"Authorization", "Bearer " + account.token}};
        const std::string itemsPath = "/api/v1/vaults/" + account.primaryVaultId + "/items";
        auto once = [&]() -> bool {
          if (!writes) {
            auto res = client.Get("/api/v1/vaults", auth);
            return res && res->status == 200;
          }
          nlohmann::json item = {{"id", zqr::crypto::newId()},
                                 {"encOverview", zqr::server::bench::envelope(250)},
                                 {"encDetails", zqr::server::bench::envelope(800)},
                                 {"keyVersion", 1},
                                 {"trashed", false}};
          httplib::Headers headers = auth;
          headers.emplace("Idempotency-Key", zqr::crypto::randomToken(16));
          auto res = client.Post(itemsPath, headers, item.dump(), "application/json");
          return res && res->status == 200;
        };
        auto &mine = latencies[static_cast<std::size_t>(i)];
        client.Get("/api/v1/vaults", auth); // connect before the clock starts
        ++ready;
        while (!go) std::this_thread::yield();
        while (!done) {
          auto t0 = Clock::now();
          bool ok = once();
          auto t1 = Clock::now();
          if (!ok) ++failures;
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
    std::printf("%s, %s, %d instance(s), clients %d, vaults per account %d, %d s\n", mode.c_str(),
                database.empty() ? "SQLite" : "PostgreSQL", instances, clients, vaults, seconds);
    std::printf("requests %zu, failures %ld, %.0f requests/s\n", all.size(), failures.load(),
                static_cast<double>(all.size()) / elapsed);
    std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(all, 0.50), percentile(all, 0.99),
                all.empty() ? 0.0 : all.back());
    if (writes) {
      zqr::server::db::Connection db(zqr::server::db::Location{dir / "zentrovale.db", database});
      auto st = db.query("SELECT body FROM idempotency WHERE body IS NOT NULL");
      std::size_t rows = 0, stored = 0, text = 0;
      while (st.step()) {
        auto body = st.blob(0);
        ++rows;
        stored += body.size();
        text += zqr::server::http::unpackAnswer(body).size();
      }
      if (rows)
        std::printf("stored answers: %zu bytes per 1,000 writes (as plain text %zu)\n", stored * 1000 / rows,
                    text * 1000 / rows);
    }
    for (auto &r : running) {
      r.app->stop();
      r.thread.join();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
