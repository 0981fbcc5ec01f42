/*
 * Flattens items into rows under a fixed header and leaves the quoting to csvText. Members that
 * are absent or of another JSON type do not stop the export: tags that are not text are skipped
 * and a favourite mark that is not a boolean counts as unset.
 */
#include "items/export_csv.hpp"

#include "items/csv.hpp"

namespace zqr::items {

std::string exportCsv(const std::vector<const Item*>& items) {
  std::vector<CsvRow> rows;
  rows.reserve(items.size() + 1);
  rows.push_back({"title", "type", "url", "username", "password", "otp", "notes", "tags", "favorite"});
  for (const Item* item : items) {
    std::string tags;
    if (auto it = item->find("tags"); it != item->end() && it->is_array()) {
      for (const auto& t : *it) {
        if (!t.is_string()) continue;
        // The semicolon is one of the separators the importer splits tags on.
        if (!tags.empty()) tags += ';';
        tags += t.get_ref<const std::string&>();
      }
    }
    const auto fav = item->find("fav");
    // The type is tested first because get<bool> throws on a value that is not a boolean.
    const bool favourite = fav != item->end() && fav->is_boolean() && fav->get<bool>();
    rows.push_back({std::string(textMember(*item, "title")), std::string(textMember(*item, "type")),
                    std::string(fieldValue(*item, "url")), std::string(fieldValue(*item, "username")),
                    std::string(primaryPassword(*item)), std::string(fieldValue(*item, "otp")),
                    std::string(textMember(*item, "notes")), std::move(tags), favourite ? "yes" : ""});
  }
  return csvText(rows);
}

// The pointers refer to the caller's items and are used just for the duration of this call.
std::string exportCsv(const std::vector<Item>& items) {
  std::vector<const Item*> pointers;
  pointers.reserve(items.size());
  for (const auto& item : items) pointers.push_back(&item);
  return exportCsv(pointers);
}

std::string exportFileName(const std::string* vaultName) {
  if (!vaultName) return "vault export.csv";
  std::string name;
  // The filter works on bytes, so each byte of a non-ASCII letter is dropped: "Café 1" becomes
  // "Caf 1 export.csv".
  for (char c : *vaultName) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == ' ' || c == '-';
    if (keep) name += c;
  }
  return name + " export.csv";
}

}  // namespace zqr::items
