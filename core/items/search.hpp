#pragma once
// Item lists: one filter, a search text and a sort order over the client's
// visible items, and the heading that names the list.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

// Filter kinds: "all", "fav", "type" (a type key or "tpl:" + template name),
// "vault" (a vault id), "tag" (a tag), "archive", "trash". Unknown kinds select like "all".
struct ListFilter {
  std::string k = "all";
  std::string v;
};

// {k, v} as the UI sends it; a missing or non-text member reads as "all" / empty.
ListFilter listFilterFromJson(const nlohmann::json& value);

// Orders titles the way the user's locale does (case and accents handled by it).
class NameCollator {
 public:
  // `locale` is a BCP 47 tag such as "de-CH"; empty means the process's locale.
  explicit NameCollator(std::string_view locale = {});
  ~NameCollator();
  NameCollator(NameCollator&&) noexcept;
  NameCollator& operator=(NameCollator&&) noexcept;

  // Bytes whose plain comparison orders titles as the locale does.
  std::string sortKey(std::string_view title) const;

 private:
  struct Impl;  // keeps ICU out of this header
  std::unique_ptr<Impl> impl_;
};

// One visible item with what listing needs, computed once when the item changes
// (not on every list request): searching 10,000s of items stays a scan of
// prepared texts. Build entries with makeItemEntry and rebuild one when its item changes.
struct ItemEntry {
  // What every list request reads comes first, so a scan touches few cache lines.
  bool trashed = false;
  bool archived = false;
  bool fav = false;
  uint64_t nameHi = 0;  // first 16 bytes of nameKey, big-endian: most sort
  uint64_t nameLo = 0;  // comparisons end here without reading nameKey
  int64_t updated = 0;
  int64_t created = 0;
  std::string type;        // the item's type key
  std::string searchText;  // itemSearchText(item)
  std::string nameKey;     // sort key of the title
  std::vector<std::string> tags;
  std::string vaultId;
  Item item;
};

ItemEntry makeItemEntry(Item item, std::string vaultId, const NameCollator& collator);
// The same, derived from `item` without copying it; the entry keeps `stored` (for example only the
// members a filter reads, so the entry holds no secret).
ItemEntry makeItemEntry(const Item& item, Item stored, std::string vaultId, const NameCollator& collator);

// The vault and every vault nested below it.
using VaultWithChildren = std::function<std::vector<std::string>(std::string_view vaultId)>;

// The entries the filter selects whose search text contains the trimmed,
// lower-cased `search`, sorted by `sortKey`: "updated" or "created" newest first,
// anything else by title. The sort is stable: ties keep the order of `visible`.
// Deleted items are only listed by "trash", archived ones only by "archive".
std::vector<const ItemEntry*> filterItems(std::span<const ItemEntry* const> visible, const ListFilter& filter,
                                          std::string_view search, std::string_view sortKey,
                                          const VaultWithChildren& vaultWithChildren = {});

// The list heading for a filter. `vaultName` gives a loaded vault's name.
std::string filterLabel(const ListFilter& filter,
                        const std::function<std::optional<std::string>(std::string_view)>& vaultName);

}  // namespace zqr::items
