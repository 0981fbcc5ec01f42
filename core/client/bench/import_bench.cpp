// The import assistant's runner over a 10,000-row CSV file against the reference service: the time
// to read and plan the file, the save phase in items per second (each item encrypted and saved
// one after another, as the assistant does), and the importing process's peak memory. The service
// runs in its own process, so the memory figures are the client's alone.
//
//   zqr_import_bench [--rows 10000]
#include <sys/resource.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "client/import_runner.hpp"
#include "client/tests/service_process.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"

using namespace zqr;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB (VmHWM: peak resident, VmRSS: resident now).
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

// A browser-style export: name, url, username, password, note.
std::string csvFile(int rows) {
  std::string text = "name,url,username,password,note\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    text += "Site " + n + ",https://site" + n + ".example.com/login,user" + n + "@example.com,pw-" +
            std::to_string(i * 7919) + "-Xq7!vR2#kLm9,\"Account " + n + ", renewed every year\"\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rows") rows = std::atoi(argv[i + 1]);
  if (!testing::ServiceProcess::available()) {
    std::fprintf(stderr, "zentrovale-server is not built\n");
    return 1;
  }
  crypto::initSodium();
  testing::ServiceProcess service;
  asio::io_context io;
  auto run = [&](auto work) { return runtime::blockOn(io, std::move(work)); };

  client::ClientOptions opts;
  opts.apiBase = service.apiBase();
  opts.kdf = client::KdfLimits{1, 8u * 1024 * 1024};  // the account is only the bench's way in
  opts.pollMs = 3600 * 1000;
  auto c = client::VaultClient::create(io.get_executor(), opts);
  client::SignUpInput in;
  in.name = "Bench";
  in.email = "import-bench@example.com";
  in.password = SecretString("correct horse battery staple");
  run(c->signUp(std::move(in)));

  const std::string file = csvFile(rows);
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak from here on
  const long baseKb = statusKb("VmRSS:");

  auto t0 = Clock::now();
  double cpu0 = cpuSeconds();
  client::ImportJob job(*c, "bench.csv", file);
  client::ImportChoices choices;
  choices.selectedVault = client::ImportJob::preselectedVault(*c);
  const auto destinations = job.destinations(*c, choices);
  const double readS = seconds(Clock::now() - t0), readCpuS = cpuSeconds() - cpu0;

  std::size_t events = 0;
  t0 = Clock::now();
  cpu0 = cpuSeconds();
  const auto outcome = run(job.run(c, choices, [&events](std::size_t, std::size_t) { ++events; }));
  const double saveS = seconds(Clock::now() - t0), saveCpuS = cpuSeconds() - cpu0;
  const long peakKb = statusKb("VmHWM:");

  if (outcome.stopped || outcome.tally.saved != static_cast<std::size_t>(rows) || destinations.size() != 1) {
    std::fprintf(stderr, "import incomplete: %zu saved%s%s\n", outcome.tally.saved, outcome.stopped ? ": " : "",
                 outcome.stopped ? outcome.stopped->c_str() : "");
    return 1;
  }
  std::printf("rows                     %d (%zu bytes of CSV)\n", rows, file.size());
  std::printf("read and plan            %.3f s wall, %.3f s CPU\n", readS, readCpuS);
  std::printf("save phase               %.1f s wall, %.1f s client CPU\n", saveS, saveCpuS);
  std::printf("items per second         %.0f (wall), %.0f per client CPU second\n", rows / saveS, rows / saveCpuS);
  std::printf("progress callbacks       %zu\n", events);
  std::printf("client memory            %ld MB resident before, %ld MB peak during read and save\n", baseKb / 1024,
              peakKb / 1024);
  return 0;
}
