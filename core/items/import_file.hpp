#pragma once
// Reading a file the user chose to import: a ZIP (1PUX export or CSV files), a
// 1PIF file (refused with directions), or a CSV or Bitwarden JSON file. Shared by
// the import assistant and the command line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.hpp"
#include "items/onepux_import.hpp"

namespace zqr::items {

struct ImportRead {
  std::string fileName;
  std::vector<Item> items;              // a flat file or a ZIP of CSV files
  std::optional<OnePuxImport> onePux;   // a 1PUX export
};

// Throws ImportError with the sentence to show.
ImportRead readImportFile(std::string_view fileName, std::string_view bytes, std::string_view accountId,
                          int64_t now);
inline ImportRead readImportFile(std::string_view fileName, std::string_view bytes, std::string_view accountId) {
  return readImportFile(fileName, bytes, accountId, nowMs());
}

}  // namespace zqr::items
