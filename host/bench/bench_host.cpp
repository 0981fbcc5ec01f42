// Host costs: serving the embedded web client (brotli decompression per request) and one core
// command through browser mode's loopback HTTP.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <thread>

#include "assets/asset_table.hpp"
#include "bridge/dispatcher.hpp"
#include "serve/browser_mode.hpp"

using namespace zqr::host;

// The largest entry is chosen before the timed loop, so the loop measures serve() alone, dominated
// by inflating that one file.
static void BM_ServeLargestAsset(benchmark::State& state) {
  AssetTable table(embeddedAssets());
  const EmbeddedAsset* largest = nullptr;
  for (const auto& a : embeddedAssets()) {
    if (!largest || a.originalSize > largest->originalSize) largest = &a;
  }
  for (auto _ : state) benchmark::DoNotOptimize(table.serve(largest->path));
  state.counters["bytes"] = static_cast<double>(largest->originalSize);
  state.SetLabel(std::string(largest->path));
}
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMicrosecond);

// Unless the table holds a file for this route, three candidates miss, each after a full scan,
// before "/index.html" is decompressed.
static void BM_ServeClientRoute(benchmark::State& state) {
  AssetTable table(embeddedAssets());
  for (auto _ : state) benchmark::DoNotOptimize(table.serve("/items/0190d6f2/edit"));
}
BENCHMARK(BM_ServeClientRoute)->Unit(benchmark::kMicrosecond);

static void BM_BrowserModeCommand(benchmark::State& state) {
  AssetTable table(embeddedAssets());
  zqr::bridge::Core core{zqr::bridge::CoreConfig{}};
  BrowserModeServer server(core, table, BrowserModeOptions{.token = "bench-token"});
  // Binding comes before the thread starts, so a failure can return with nothing to stop or join.
  if (!server.bind()) {
    state.SkipWithError("cannot bind");
    return;
  }
  std::thread thread([&] { server.run(); });
  httplib::Client client("127.0.0.1", server.port());
  // One connection is reused across iterations, keeping connection set-up out of the figures.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers{{"X-Zqr-Token", "bench-token"}};
  for (auto _ : state) {
    auto r = client.Post("/_zqr/core", headers, R"({"command":"version"})", "application/json");
    if (!r || r->status != 200) state.SkipWithError("request failed");
  }
  // Stop must precede join, which waits for run() to return.
  server.stop();
  thread.join();
}
// The server works on another thread, so wall time is what counts.
BENCHMARK(BM_BrowserModeCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
