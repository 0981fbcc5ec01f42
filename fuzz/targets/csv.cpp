// CSV files chosen for import (browser and password manager exports).
#include "fuzz_input.hpp"
#include "items/csv.hpp"
#include "items/flat_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  const auto text = fuzz::asText(data, size);
  fuzz::refusalIsFine([&] { (void)items::csvText(items::parseCsv(text)); });
  fuzz::refusalIsFine([&] { (void)items::importCsv(text, "fuzz-account", 1767323045000); });
  return 0;
}
