// Core API costs: one command's round trip through the core thread, what a poll costs the UI
// read path as vaults grow (one changed item among many), and the item list read: the first read
// after unlock (every item prepared once) and one read per typed character of a search.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bridge/change_tracker.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/item_index.hpp"
#include "items/bench/sample_items.hpp"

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

namespace {
// The decrypted items of an unlocked client: n items in 20 vaults.
const std::unordered_map<std::string, zqr::client::ItemEntry>& clientItems(std::size_t n) {
  static std::map<std::size_t, std::unordered_map<std::string, zqr::client::ItemEntry>> made;
  auto& items = made[n];
  if (items.empty()) {
    std::int64_t revision = 0;
    for (auto& raw : zqr::items::bench::makeRawItems(n)) {
      zqr::client::ItemEntry e;
      auto id = raw["id"].get<std::string>();
      e.vaultId = "vault-" + std::to_string(revision % 20);
      e.revision = ++revision;
      e.item = zqr::items::normalizeItem(std::move(raw));
      items.emplace(std::move(id), std::move(e));
    }
  }
  return items;
}

zqr::bridge::ItemScope allVaults() {
  zqr::bridge::ItemScope scope;
  scope.key = "all";
  scope.vaultWithChildren = [](std::string_view id) { return std::vector<std::string>{std::string(id)}; };
  return scope;
}

zqr::bridge::ListRequest firstWindow(std::string search = {}) {
  zqr::bridge::ListRequest r;
  r.query.search = std::move(search);
  r.limit = 60;  // about two screens of rows
  return r;
}
}  // namespace

// Unlock, then the list appears: every item prepared (search text, sort key, row), the first window
// of the name-sorted list and the sidebar counts.
static void BM_ItemListFirstReadAfterUnlock(benchmark::State& state) {
  const auto& items = clientItems(static_cast<std::size_t>(state.range(0)));
  std::size_t sent = 0;
  for (auto _ : state) {
    auto index = std::make_unique<zqr::bridge::ItemIndex>();
    index->update(items, allVaults());
    sent = zqr::bridge::listWindow(*index, firstWindow()).dump().size();
    benchmark::DoNotOptimize(index->counts().live);
    state.PauseTiming();  // wiping it all again is the lock's cost, not the read's
    index.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_sent"] = static_cast<double>(sent);
}
BENCHMARK(BM_ItemListFirstReadAfterUnlock)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The search "julie" typed one character at a time: five list reads per iteration (items_per_second
// counts keystrokes). Each character after the first only re-scans the previous matches.
static void BM_ItemListReadPerKeystroke(benchmark::State& state) {
  zqr::bridge::ItemIndex index;
  index.update(clientItems(static_cast<std::size_t>(state.range(0))), allVaults());
  const std::string word = "julie";
  std::size_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    index.clearCaches();
    zqr::bridge::listWindow(index, firstWindow());  // the list before typing
    state.ResumeTiming();
    for (std::size_t n = 1; n <= word.size(); ++n) sent = zqr::bridge::listWindow(index, firstWindow(word.substr(0, n))).dump().size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * word.size()));
  state.counters["bytes_sent"] = static_cast<double>(sent);
}
// Process CPU: a long scan runs on both cores, and the second thread's time counts too.
BENCHMARK(BM_ItemListReadPerKeystroke)->Arg(10000)->Arg(50000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same keystrokes without the narrowing (every read a full scan and sort): what the cache saves.
static void BM_ItemListReadPerKeystrokeUncached(benchmark::State& state) {
  zqr::bridge::ItemIndex index;
  index.update(clientItems(static_cast<std::size_t>(state.range(0))), allVaults());
  const std::string word = "julie";
  for (auto _ : state) {
    for (std::size_t n = 1; n <= word.size(); ++n) {
      index.clearCaches();
      benchmark::DoNotOptimize(zqr::bridge::listWindow(index, firstWindow(word.substr(0, n))).dump().size());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * word.size()));
}
BENCHMARK(BM_ItemListReadPerKeystrokeUncached)->Arg(10000)->Arg(50000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Scrolling: another window of a list already read.
static void BM_ItemListScrollWindow(benchmark::State& state) {
  zqr::bridge::ItemIndex index;
  index.update(clientItems(static_cast<std::size_t>(state.range(0))), allVaults());
  auto r = firstWindow();
  zqr::bridge::listWindow(index, r);
  std::size_t i = 0;
  for (auto _ : state) {
    r.offset = (i += 997) % 9000;
    benchmark::DoNotOptimize(zqr::bridge::listWindow(index, r).dump().size());
  }
}
BENCHMARK(BM_ItemListScrollWindow)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
