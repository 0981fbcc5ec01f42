/*
 * Turns a parsed import into a list of items, each with a target vault and the attachments to
 * store with it. A plain read sends its items to the selected vault, while a 1PUX read is walked
 * vault by vault, so that target and tag are settled once per exported vault and then used for its
 * items. Items and attachment bytes are moved out of the read, so onePuxWarnings has to run before
 * the read is moved into buildImportPlan.
 */
#include "items/import_plan.hpp"

#include "items/import_support.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

std::string joinFirst(const std::vector<std::string>& names, size_t n) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < n; ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

bool isSameItem(const Item& a, const Item& b) {
  if (textMember(a, "type") != textMember(b, "type")) return false;
  if (text::toLower(text::trim(textMember(a, "title"))) != text::toLower(text::trim(textMember(b, "title"))))
    return false;
  // A missing field and an empty one compare equal, so two items that hold none of these match on
  // type and title alone.
  for (const char* key : {"username", "url", "password"})
    if (fieldValue(a, key) != fieldValue(b, key)) return false;
  return true;
}

bool hasSeveralVaults(const OnePuxImport& result) {
  int withItems = 0;
  for (const auto& v : result.vaults)
    if (!v.items.empty()) ++withItems;
  return withItems > 1;
}

std::vector<ImportPlanEntry> buildImportPlan(ImportRead read, const ImportPlanOptions& options) {
  std::vector<ImportPlanEntry> plan;
  if (!read.onePux) {
    plan.reserve(read.items.size());
    for (auto& item : read.items) plan.push_back({std::move(item), options.selectedVault, {}});
    return plan;
  }
  OnePuxImport& result = *read.onePux;
  const bool several = hasSeveralVaults(result);
  for (auto& vault : result.vaults) {
    std::string target;
    bool tag = false;
    // Without the organiser flag a shared vault takes the else branch and lands in the selected
    // vault, where the tag keeps its old name visible.
    if (options.choice == OnePuxChoice::match && options.organiser && !vault.personal) {
      const std::string wanted = text::toLower(vault.name);
      for (const auto& [id, name] : options.sharedVaults) {
        if (text::toLower(name) == wanted) {
          target = id;
          break;
        }
      }
      // With no shared vault called "family" in any letter case, an exported "Family" gets the
      // target "new:Family".
      if (target.empty()) target = "new:" + vault.name;
    } else {
      // With a single filled vault the tag would tell nothing apart, so it is left out.
      tag = several && !vault.personal;
      if (options.choice == OnePuxChoice::match && vault.personal)
        target = options.primaryVault.empty() ? options.selectedVault : options.primaryVault;
      else
        target = options.selectedVault;
    }
    for (auto& entry : vault.items) {
      if (tag) {
        auto& tags = entry.item["tags"];
        // The search keeps a tag the item already has from being added twice.
        if (std::find(tags.begin(), tags.end(), vault.name) == tags.end()) tags.push_back(vault.name);
      }
      std::vector<ImportedAttachment> files;
      // The limit itself still passes, the exact counterpart of the test in onePuxWarnings.
      // Attachments without bytes are dropped here.
      for (auto& f : entry.attachments)
        if (f.bytes && f.bytes->size() <= kMaxImportAttachmentBytes) files.push_back(std::move(f));
      plan.push_back({std::move(entry.item), target, std::move(files)});
    }
  }
  return plan;
}

std::vector<std::string> onePuxWarnings(const OnePuxImport& result) {
  std::vector<std::string> missing, large, out;
  for (const auto& vault : result.vaults) {
    for (const auto& entry : vault.items) {
      missing.insert(missing.end(), entry.missingFiles.begin(), entry.missingFiles.end());
      for (const auto& f : entry.attachments)
        if (f.bytes && f.bytes->size() > kMaxImportAttachmentBytes) large.push_back(f.name);
    }
  }
  // Four missing files a, b, c and d give "4 attachments" and the list "a, b, c…".
  if (!missing.empty())
    out.push_back(std::to_string(missing.size()) + (missing.size() == 1 ? " attachment" : " attachments") +
                  " weren’t in the export file (" + joinFirst(missing, 3) + (missing.size() > 3 ? "…" : "") + ").");
  if (!large.empty())
    out.push_back(std::to_string(large.size()) + " attachment" + (large.size() == 1 ? " is" : "s are") +
                  " over 15 MB and will be skipped (" + joinFirst(large, 3) + ").");
  for (size_t i = 0; i < result.skipped.size() && i < 5; ++i) out.push_back(result.skipped[i]);
  return out;
}

}  // namespace zqr::items
