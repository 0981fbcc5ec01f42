// zqr-bench-listing: what a full item sync (GET /v1/vaults/{id}/items?since=0) costs per
// answer encoding: bytes on the wire, time to first byte, total time and the CPU time the
// process spent on it (service and reader; the reader only counts bytes), for vaults of
// 500, 10 000 and 50 000 items of the size of a typical login (about 1.8 KB of JSON).
//
//   zqr-bench-listing [--sizes 500,10000,50000] [--runs 3] [--limit N]
//
// With --limit each sync is walked in pages of N records (`limit`, continuing from each page's
// `revision` while `more`), as the client does; the figures are then for the whole walk, and the
// bytes are counted after decoding (the reader has to read each page's end).
//
// Runs the service in this process on a free loopback port with a temporary data
// directory; items are written straight into its database. Figures are the median of
// the runs. The service's request log goes to stderr; send it to /dev/null.
#include "app.hpp"
#include "bench/bench_accounts.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "db/database.hpp"
#include "store/items.hpp"

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
  std::string sentAs; // the Content-Encoding the service chose
  std::size_t bytes = 0;
  double firstByteMs = 0;
  double totalMs = 0;
  double cpuMs = 0; // CPU of this whole process (service and reader) during the request
  bool ok = false;
};

double processCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

void fillVault(const std::filesystem::path &dbFile, const zqr::server::bench::BenchAccount &account, int count) {
  zqr::server::db::Connection db(dbFile);
  zqr::server::db::Transaction tx(db);
  for (int i = 0; i < count; ++i) {
    zqr::server::store::ItemWrite w;
    w.id = zqr::crypto::newId();
    w.encOverview = zqr::server::bench::envelope(250);
    w.encDetails = zqr::server::bench::envelope(800);
    zqr::server::store::writeItem(db, account.primaryVaultId, w, account.accountId, std::nullopt);
  }
  tx.commit();
}

// Where a page ends, read from the end of its text: {"more": ..., "revision": N}.
bool pageContinues(const std::string &tail, std::int64_t &revision) {
  auto at = tail.rfind("\"revision\":");
  if (at == std::string::npos) return false;
  revision = std::atoll(tail.c_str() + at + 11);
  return tail.find("\"more\":true", tail.size() > 64 ? tail.size() - 64 : 0) != std::string::npos;
}

Measure listOnce(int port, const zqr::server::bench::BenchAccount &account, const std::string &encoding,
                 std::int64_t limit) {
  httplib::Client client("127.0.0.1", port);
  client.set_decompress(limit > 0); // else count the bytes as sent
  client.set_read_timeout(300, 0);
  httplib::Headers headers = {{"Authorization", "Bearer " + account.token},
                              {"Content-Type", "application/json"},
                              {"Accept-Encoding", encoding}};
  Measure m;
  const double cpuStart = processCpuMs();
  auto started = Clock::now();
  std::int64_t since = 0;
  for (bool more = true; more;) {
    std::string path = "/api/v1/vaults/" + account.primaryVaultId + "/items?since=" + std::to_string(since);
    if (limit > 0) path += "&limit=" + std::to_string(limit);
    std::string tail;
    auto res = client.Get(path.c_str(), headers, [&](const char *data, std::size_t n) {
      // The first byte of the body, not of the headers: a service that sends its
      // headers early but the body late gains nothing here.
      if (m.bytes == 0) m.firstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      m.bytes += n;
      if (limit > 0) {
        tail.append(data, n);
        if (tail.size() > 4096) tail.erase(0, tail.size() - 128);
      }
      return true;
    });
    m.ok = res && res->status == 200;
    if (!m.ok) break;
    m.sentAs = res->has_header("Content-Encoding") ? res->get_header_value("Content-Encoding") : "identity";
    more = limit > 0 && pageContinues(tail, since);
  }
  m.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  m.cpuMs = processCpuMs() - cpuStart;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes = {500, 10000, 50000};
  int runs = 3;
  std::int64_t limit = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--limit") limit = std::atoll(argv[i + 1]);
    else if (flag == "--sizes") {
      sizes.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string part; std::getline(list, part, ',');) sizes.push_back(std::atoi(part.c_str()));
    }
  }
  zqr::crypto::initSodium();
  auto dir = std::filesystem::temp_directory_path() / ("zqr-bench-" + zqr::crypto::randomToken(6));
  zqr::server::Config cfg;
  cfg.listenPort = 0;
  cfg.dataDir = dir;
  {
    zqr::server::App app(cfg);
    int port = app.bind();
    std::thread server([&] { app.run(); });
    if (limit > 0) std::printf("pages of %lld records; bytes after decoding\n", static_cast<long long>(limit));
    std::printf("%8s  %-8s  %-8s  %12s  %10s  %10s  %10s  %10s\n", "items", "accepts", "sent as", "bytes", "first ms",
                "total ms", "cpu ms", "cpu us/item");
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      auto account = zqr::server::bench::signUpBenchAccount(port, static_cast<int>(s));
      fillVault(dir / "zentrovale.db", account, sizes[s]);
      // "br, gzip" is what the client sends.
      for (const char *encoding : {"identity", "gzip", "br", "br, gzip"}) {
        std::vector<double> first, total, cpu;
        Measure last;
        bool ok = true;
        for (int r = 0; r < runs; ++r) {
          last = listOnce(port, account, encoding, limit);
          ok = ok && last.ok;
          first.push_back(last.firstByteMs);
          total.push_back(last.totalMs);
          cpu.push_back(last.cpuMs);
        }
        std::printf("%8d  %-8s  %-8s  %12zu  %10.1f  %10.1f  %10.1f  %10.2f\n", sizes[s], encoding,
                    ok ? last.sentAs.c_str() : "FAILED", last.bytes, median(first), median(total), median(cpu),
                    median(cpu) * 1000 / sizes[s]);
        std::fflush(stdout);
      }
    }
    app.stop();
    server.join();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
