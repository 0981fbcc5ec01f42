/*
 * Turns the bytes of a chosen file into items, picking the reader by content first and by name
 * second. A ZIP goes to readZipImport, which prefers a 1PUX export and otherwise gathers items
 * from the CSV files inside; other files go to importFlatFile. The result fills either `items` or
 * `onePux`, not both.
 */
#include "items/import_file.hpp"

#include "items/flat_import.hpp"
#include "items/import_error.hpp"
#include "items/import_support.hpp"
#include "items/zip_archive.hpp"

namespace zqr::items {
namespace {

using import_support::decodeUtf8File;
using import_support::endsWithNoCase;

bool isOnePuxPart(std::string_view name) { return name == "export.data" || name.starts_with("files/"); }

ImportRead readZipImport(std::string_view fileName, std::string_view bytes, std::string_view accountId,
                         int64_t now) {
  ImportRead read;
  read.fileName = fileName;
  std::vector<ArchiveFile> entries = readZip(bytes, [](std::string_view name) {
    return isOnePuxPart(name) || endsWithNoCase(name, ".csv");
  });

  const ArchiveFile* exportData = nullptr;
  for (const auto& e : entries)
    if (e.name == "export.data") exportData = &e;
  // Once export.data is found, CSV files in the same ZIP are ignored.
  if (exportData) {
    std::vector<ArchiveFile> files;
    for (auto& e : entries)
      if (e.name.starts_with("files/")) files.push_back(e);
    // Parsing runs with exceptions off, so bad JSON comes back as a discarded value and is
    // reported as an ImportError.
    const nlohmann::json data = nlohmann::json::parse(decodeUtf8File(*exportData->bytes), nullptr, false);
    if (data.is_discarded()) throw ImportError("That JSON file can’t be read.");
    read.onePux = importOnePux(data, files, accountId, now);
    return read;
  }

  // A ZIP of CSV files (Dashlane writes one per kind of data): whatever reads is kept.
  for (const auto& e : entries) {
    if (!endsWithNoCase(e.name, ".csv")) continue;
    // One unreadable CSV does not spoil the others; the import fails only if no file gave an item.
    // Exceptions of other types still pass through.
    try {
      auto items = importFlatFile(e.name, decodeUtf8File(*e.bytes), accountId, now);
      for (auto& item : items) read.items.push_back(std::move(item));
    } catch (const ImportError&) {
    }
  }
  if (read.items.empty()) throw ImportError("That ZIP doesn’t have a passwords CSV or a 1Password export in it.");
  return read;
}

}  // namespace

ImportRead readImportFile(std::string_view fileName, std::string_view bytes, std::string_view accountId,
                          int64_t now) {
  // Tested before the name, so a ZIP is read as one even if it is called ".1pif" or ".csv".
  if (looksLikeZip(bytes)) return readZipImport(fileName, bytes, accountId, now);
  if (endsWithNoCase(fileName, ".1pif"))
    throw ImportError(
        "That’s an old 1Password 1PIF file. In the 1Password app choose File › Export › 1PUX instead.");
  ImportRead read;
  read.fileName = fileName;
  read.items = importFlatFile(fileName, decodeUtf8File(bytes), accountId, now);
  return read;
}

}  // namespace zqr::items
