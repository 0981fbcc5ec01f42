// ZIP archives chosen for import: a 1PUX export or CSV files, read through the same entry point
// as the import assistant.
#include "fuzz_input.hpp"
#include "items/import_file.hpp"
#include "items/zip_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  const auto bytes = fuzz::asText(data, size);
  fuzz::refusalIsFine([&] { (void)items::readZip(bytes); });
  fuzz::refusalIsFine([&] { (void)items::readImportFile("export.1pux", bytes, "fuzz-account", 1767323045000); });
  fuzz::refusalIsFine([&] { (void)items::readImportFile("passwords.zip", bytes, "fuzz-account", 1767323045000); });
  return 0;
}
