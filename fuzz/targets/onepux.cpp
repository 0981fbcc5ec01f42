// The export.data JSON of a 1PUX export (the archive around it is the zip target's).
#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "items/onepux_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  auto json = nlohmann::json::parse(fuzz::asText(data, size), nullptr, false);
  if (json.is_discarded()) return 0;
  std::vector<items::ArchiveFile> files;
  fuzz::refusalIsFine([&] { (void)items::importOnePux(json, files, "fuzz-account", 1767323045000); });
  return 0;
}
