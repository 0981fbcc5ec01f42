// Benchmarks of the item tools on vault-sized data. Not part of the test run:
//   cmake --build build --target zqr-bench-items && build/core/items/zqr-bench-items
#include <benchmark/benchmark.h>

#include <deque>
#include <random>

#include "items/bench/sample_items.hpp"
#include "items/item.hpp"
#include "items/search.hpp"
#include "items/strength.hpp"

namespace {

using namespace zqr::items;
using nlohmann::json;
using zqr::items::bench::makeRawItems;

// visible holds pointers into entries, so the entries must outlive it, and a copied Vault would
// still point at the elements of the original. A deque also keeps its elements in place when more
// are appended at the end.
struct Vault {
  NameCollator collator{"en"};
  std::deque<ItemEntry> entries;
  std::vector<const ItemEntry*> visible;
  explicit Vault(size_t n) {
    for (auto& raw : makeRawItems(n)) entries.push_back(makeItemEntry(normalizeItem(std::move(raw)), "vault-1", collator));
    for (const auto& e : entries) visible.push_back(&e);
  }
};

// Built on the first call and then shared by the filter benchmarks. Each of them fetches the
// reference before its timed loop, so building the 50,000 entries is not measured.
const Vault& vault50k() {
  static const Vault v(50'000);
  return v;
}

void BM_FilterItemsSearch50k(benchmark::State& state) {
  const Vault& v = vault50k();
  size_t matches = 0;
  for (auto _ : state) {
    // The sample words are lower case, so this query differs from "juliet" in the data by its
    // capital J. The matches counter shows how many entries the last pass returned.
    auto out = filterItems(v.visible, {"all", ""}, "Juliet", "name");
    matches = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_FilterItemsSearch50k)->Unit(benchmark::kMillisecond);

void BM_FilterItemsRareSearch50k(benchmark::State& state) {
  const Vault& v = vault50k();
  // No generated field contains this text: the last id is item-49999, one character shorter than
  // the query.
  for (auto _ : state) benchmark::DoNotOptimize(filterItems(v.visible, {"all", ""}, "item-49999x", "name"));
  size_t bytes = 0;
  // Summed after the timed loop, so the counter adds nothing to the measured time.
  for (const auto* e : v.visible) bytes += e->searchText.size();
  state.counters["textBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FilterItemsRareSearch50k)->Unit(benchmark::kMillisecond);

void BM_FilterItemsNoSearch50k(benchmark::State& state) {
  const Vault& v = vault50k();
  for (auto _ : state) benchmark::DoNotOptimize(filterItems(v.visible, {"all", ""}, "", "name"));
}
BENCHMARK(BM_FilterItemsNoSearch50k)->Unit(benchmark::kMillisecond);

void BM_FilterItemsTagUpdated50k(benchmark::State& state) {
  const Vault& v = vault50k();
  // Each sample item carries one of 16 words as its tag, so about 3,125 of the 50,000 have "kilo".
  for (auto _ : state) benchmark::DoNotOptimize(filterItems(v.visible, {"tag", "kilo"}, "", "updated"));
}
BENCHMARK(BM_FilterItemsTagUpdated50k)->Unit(benchmark::kMillisecond);

void BM_FilterItemsEmptyTrash50k(benchmark::State& state) {
  const Vault& v = vault50k();
  for (auto _ : state) benchmark::DoNotOptimize(filterItems(v.visible, {"trash", ""}, "", "name"));
}
BENCHMARK(BM_FilterItemsEmptyTrash50k)->Unit(benchmark::kMillisecond);

// Items arrive freshly parsed from decrypted JSON and are handed over (moved);
// copying the input is kept out of the measured time.
void BM_NormalizeItem(benchmark::State& state) {
  const auto raw = makeRawItems(1000);
  std::vector<json> batch;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous pass moved the items out of batch, so it is refilled from raw before each pass.
    batch = raw;
    state.ResumeTiming();
    for (auto& item : batch) benchmark::DoNotOptimize(normalizeItem(std::move(item)));
  }
  // One iteration handles 1,000 items, so the reported rate counts items and not batches.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_NormalizeItem);

void BM_MakeItemEntry(benchmark::State& state) {
  const auto raw = makeRawItems(1000);
  std::vector<Item> items;
  for (const auto& r : raw) items.push_back(normalizeItem(r));
  const NameCollator collator("en");
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(makeItemEntry(items[i++ % items.size()], "v", collator));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MakeItemEntry);

void BM_EstimateStrength(benchmark::State& state) {
  const std::string passwords[] = {"Correct-Horse-Battery-Staple-42", "aB3$dE5^gH7*jK9-mN2_", "password1",
                                   "Summertime2024!"};
  size_t i = 0;
  // The divisor must equal the number of passwords in the array, or the index runs past its end or
  // leaves some unused.
  for (auto _ : state) benchmark::DoNotOptimize(estimateStrength(passwords[i++ % 4]));
}
BENCHMARK(BM_EstimateStrength);

}  // namespace

BENCHMARK_MAIN();
