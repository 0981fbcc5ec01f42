// Import, export and report over collections of realistic size.
#include <benchmark/benchmark.h>

#include "crypto/sodium_init.hpp"
#include "items/export_csv.hpp"
#include "items/flat_import.hpp"
#include "items/health_report.hpp"
#include "items/onepux_import.hpp"

namespace {

using nlohmann::json;
using namespace zqr::items;

constexpr int kItems = 10000;

// Writes one header row and n records as a CSV export would hold them. The password contains a
// comma and the note a line break, so both are quoted and the parser has to handle records that
// span two lines. Taking i modulo 997 makes sites repeat: with 10000 rows each host occurs ten or
// eleven times.
std::string csvOf(int n) {
  std::string text = "name,url,username,password,note\r\n";
  for (int i = 0; i < n; ++i) {
    text += "Site " + std::to_string(i) + ",https://www.site" + std::to_string(i % 997) + ".example/login,user" +
            std::to_string(i) + "@example.com,\"pw," + std::to_string(i * 7919) + "x!Q\",\"note line\nsecond " +
            std::to_string(i) + "\"\r\n";
  }
  return text;
}

json onePuxOf(int n) {
  json items = json::array();
  for (int i = 0; i < n; ++i) {
    const std::string s = std::to_string(i);
    // Every fifth item gets the other category code, so the importer meets both. Each item also
    // carries a section with two fields and one old password, which makes the nested parts count
    // in the timing.
    items.push_back(
        {{"uuid", s}, {"categoryUuid", i % 5 == 0 ? "002" : "001"}, {"createdAt", 1600000000 + i},
         {"details",
          {{"loginFields",
            json::array({{{"value", "user" + s}, {"designation", "username"}, {"fieldType", "T"}},
                         {{"value", "pw-" + s}, {"designation", "password"}, {"fieldType", "P"}}})},
           {"notesPlain", "notes " + s},
           {"sections", json::array({{{"title", "Extra"},
                                      {"fields", json::array({{{"title", "PIN"}, {"id", "pin"},
                                                               {"value", {{"concealed", s}}}},
                                                              {{"title", "expiry"}, {"id", "expiry"},
                                                               {"value", {{"monthYear", 202701}}}}})}}})},
           {"passwordHistory", json::array({{{"value", "old-" + s}, {"time", 1500000000}}})}}},
         {"overview", {{"title", "Item " + s}, {"url", "https://site" + s + ".example"}, {"tags", {"t"}}}}});
  }
  // All items sit in one vault of one account. json::array is spelled out because nlohmann::json
  // can turn bare nested braces into an object instead of a list.
  return {{"accounts", json::array({{{"attrs", {{"name", "Bench"}}},
                                     {"vaults", json::array({{{"attrs", {{"name", "Personal"}, {"type", "P"}}},
                                                              {"items", items}}})}}})}};
}

void BM_ImportCsv10k(benchmark::State& state) {
  // The text is built before the loop, so generating it is not timed.
  const std::string text = csvOf(kItems);
  for (auto _ : state) {
    auto items = importFlatFile("export.csv", text, "acct", 0);
    // Keeps the optimiser from discarding a result that nothing else reads.
    benchmark::DoNotOptimize(items.data());
  }
  // Each iteration handles kItems items, so the product lets the library report items per second.
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ImportCsv10k)->Unit(benchmark::kMillisecond);

void BM_ImportOnePux10k(benchmark::State& state) {
  // Dumped to text here so that the timed loop starts from characters, not from a finished tree.
  const std::string text = onePuxOf(kItems).dump();
  for (auto _ : state) {
    // Parsing export.data is part of reading the archive, so it is timed too.
    const json data = json::parse(text);
    auto result = importOnePux(data, {}, "acct", 0);
    benchmark::DoNotOptimize(result.vaults.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ImportOnePux10k)->Unit(benchmark::kMillisecond);

// Shapes the imported items so that the report has something to find. Every 50th item, 200 in all,
// gets the same password, and every 70th, 143 in all, an http address; indexes divisible by 350
// get both. The indexing relies on the import returning at least kItems items.
std::vector<Item> reportItems() {
  std::vector<Item> items = importFlatFile("export.csv", csvOf(kItems), "acct", 0);
  for (int i = 0; i < kItems; i += 50) items[static_cast<size_t>(i)]["fields"]["password"] = "password";
  for (int i = 0; i < kItems; i += 70) items[static_cast<size_t>(i)]["fields"]["url"] = "http://github.com";
  return items;
}

void BM_HealthReport10k(benchmark::State& state) {
  const std::vector<Item> items = reportItems();
  std::vector<HealthEntry> entries;
  // The entries point into items, so that vector must outlive them and must not be resized.
  for (const auto& item : items) entries.push_back({&item, "vault"});
  for (auto _ : state) {
    // The fixed number gives each iteration and each run the same input, independent of the clock.
    auto report = buildHealthReport(entries, {}, 1767225600000);
    benchmark::DoNotOptimize(report.score);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_HealthReport10k)->Unit(benchmark::kMillisecond);

void BM_ExportCsv10k(benchmark::State& state) {
  // Uses the altered items too, built once outside the timed loop.
  const std::vector<Item> items = reportItems();
  for (auto _ : state) {
    auto text = exportCsv(items);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ExportCsv10k)->Unit(benchmark::kMillisecond);

}  // namespace

// Written by hand because the crypto library has to be started before any benchmark runs.
// Initialize comes before the run since it reads the benchmark flags, such as a filter, from the
// command line.
int main(int argc, char** argv) {
  zqr::crypto::initSodium();  // imported items get ids from the crypto library
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
