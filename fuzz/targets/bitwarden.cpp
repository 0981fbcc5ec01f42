// Bitwarden JSON exports chosen for import.
#include "fuzz_input.hpp"
#include "items/flat_import.hpp"

// Feeds arbitrary bytes to the importer with a fixed account and number, so only the input varies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  fuzz::refusalIsFine(
      [&] { (void)items::importBitwardenJson(fuzz::asText(data, size), "fuzz-account", 1767323045000); });
  return 0;
}
