// Core API costs: one command's round trip through the core thread, and what a poll costs the UI
// read path as vaults grow (one changed item among many).
#include <benchmark/benchmark.h>

#include <map>

#include "bridge/change_tracker.hpp"
#include "bridge/dispatcher.hpp"

using nlohmann::json;

static void BM_CommandRoundTrip(benchmark::State& state) {
  zqr::bridge::Core core{zqr::bridge::CoreConfig{}};
  for (auto _ : state) benchmark::DoNotOptimize(core.invokeAndWait("version", json::object()));
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

namespace {
std::map<std::string, json> entries(int n) {
  std::map<std::string, json> out;
  for (int i = 0; i < n; ++i) {
    out["0190d6f2-0000-7000-8000-" + std::to_string(100000000000 + i)] = {
        {"title", "Login " + std::to_string(i)}, {"subtitle", "user" + std::to_string(i) + "@example.com"},
        {"type", "login"}, {"vaultId", "v1"}, {"updatedAt", 1700000000000LL + i}, {"fav", i % 7 == 0}};
  }
  return out;
}
}  // namespace

// A poll that changed one item: the tracker diffs the new state and the UI's read gets one entry.
static void BM_PollOneChangeDiffAndDelta(benchmark::State& state) {
  auto items = entries(static_cast<int>(state.range(0)));
  zqr::bridge::ChangeTracker tracker;
  tracker.replaceAll(items);
  auto& changed = items.begin()->second;
  std::size_t sent = 0;
  int i = 0;
  for (auto _ : state) {
    auto seen = tracker.version();
    changed["title"] = "Renamed " + std::to_string(++i);
    tracker.replaceAll(items);
    auto delta = tracker.delta(seen);
    sent = delta.dump().size();
  }
  state.counters["bytes_sent"] = static_cast<double>(sent);
}
BENCHMARK(BM_PollOneChangeDiffAndDelta)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same change recorded directly (the client knows which item it applied): no diff at all.
static void BM_PollOneChangeRecorded(benchmark::State& state) {
  auto items = entries(static_cast<int>(state.range(0)));
  zqr::bridge::ChangeTracker tracker;
  tracker.replaceAll(items);
  auto id = items.begin()->first;
  auto value = items.begin()->second;
  std::size_t sent = 0;
  int i = 0;
  for (auto _ : state) {
    auto seen = tracker.version();
    value["title"] = "Renamed " + std::to_string(++i);
    tracker.upsert(id, value);
    sent = tracker.delta(seen).dump().size();
  }
  state.counters["bytes_sent"] = static_cast<double>(sent);
}
BENCHMARK(BM_PollOneChangeRecorded)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The first read of a vault: everything, once.
static void BM_FullRead(benchmark::State& state) {
  zqr::bridge::ChangeTracker tracker;
  tracker.replaceAll(entries(static_cast<int>(state.range(0))));
  std::size_t sent = 0;
  for (auto _ : state) sent = tracker.delta(0).dump().size();
  state.counters["bytes_sent"] = static_cast<double>(sent);
}
BENCHMARK(BM_FullRead)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
