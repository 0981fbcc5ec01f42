#pragma once
// Where imported items go, which ones the user already has, and what to warn about
// before a 1PUX import runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/import_file.hpp"

namespace zqr::items {

// Attachments above 15 MiB are not imported.
inline constexpr uint64_t kMaxImportAttachmentBytes = 15728640;

// Same type, same title (trimmed, lower case), and exactly the same username,
// website and password.
bool isSameItem(const Item& a, const Item& b);

struct ImportPlanEntry {
  Item item;
  std::string target;  // a vault id, or "new:" and the name of a shared vault to create
  std::vector<ImportedAttachment> files;
};

enum class OnePuxChoice { match, one };

struct ImportPlanOptions {
  std::string selectedVault;               // the vault chosen for everything else
  std::string primaryVault;                // the user's private vault; empty: the selected one
  OnePuxChoice choice = OnePuxChoice::match;
  bool organiser = false;                  // an administrator of a family or team
  // The user's shared vaults in which they may create items: {id, name}.
  std::vector<std::pair<std::string, std::string>> sharedVaults;
};

std::vector<ImportPlanEntry> buildImportPlan(ImportRead read, const ImportPlanOptions& options);

// True when more than one 1Password vault holds items.
bool hasSeveralVaults(const OnePuxImport& result);

// The review's warnings for a 1PUX result: missing attachments, attachments over
// the limit, then the first five skipped notes.
std::vector<std::string> onePuxWarnings(const OnePuxImport& result);

}  // namespace zqr::items
