#pragma once
// 1Password's 1PUX export: a ZIP archive whose export.data holds every account,
// vault and item as JSON, with attachments stored under files/.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

// One archive entry. The bytes are shared so an attachment found by several items
// (or kept by the caller) is held once.
struct ArchiveFile {
  std::string name;  // full entry name, e.g. "files/abc123__scan.pdf"
  std::shared_ptr<const std::string> bytes;
};

struct ImportedAttachment {
  std::string name;
  std::shared_ptr<const std::string> bytes;
};

struct OnePuxItem {
  Item item;
  std::vector<ImportedAttachment> attachments;
  std::vector<std::string> missingFiles;  // names of attachments the archive lacks
};

struct OnePuxVault {
  std::string name;
  bool personal = false;
  std::vector<OnePuxItem> items;
};

struct OnePuxImport {
  std::string account;  // first non-empty account name, name or e-mail address
  std::vector<OnePuxVault> vaults;
  std::vector<std::string> skipped;  // items that came in with a fallback type
};

// Maps the parsed export.data; `files` are the archive's entries under files/.
// Throws ImportError when the export has no accounts or no importable item.
OnePuxImport importOnePux(const nlohmann::json& exportData, const std::vector<ArchiveFile>& files,
                          std::string_view accountId, int64_t now);
inline OnePuxImport importOnePux(const nlohmann::json& exportData, const std::vector<ArchiveFile>& files,
                                 std::string_view accountId) {
  return importOnePux(exportData, files, accountId, nowMs());
}

}  // namespace zqr::items
