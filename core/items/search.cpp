/*
 * Prepares items for listing, then filters and sorts them. makeItemEntry works out the search
 * text, sort keys and flags once, so filterItems can mostly avoid reading JSON. filterItems turns
 * the filter into a single test through selectorFor, applies it with the deleted, archived and
 * search checks, and sorts what remains. Its result points at the caller's entries, which must
 * outlive it.
 */
#include "items/search.hpp"

#include <algorithm>
#include <unordered_set>

#include "items/item_text.hpp"
#include "items/item_types.hpp"
#include "items/substring_search.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

// A missing or non-numeric time becomes 0, which sorts after every positive time in the
// newest-first lists.
int64_t timeMember(const Item& item, const char* key) {
  if (!item.is_object()) return 0;
  auto it = item.find(key);
  return it != item.end() && it->is_number() ? it->get<int64_t>() : 0;
}

// Sorting decorated copies keeps the comparisons inside one contiguous array
// instead of chasing every entry's heap memory; the key's first 16 bytes decide
// most comparisons and the full key breaks the rest.
struct ByName {
  uint64_t hi, lo;
  const ItemEntry* entry;
};

// Packs eight key bytes into a number whose order matches the byte order of the text: "ab" gives
// 0x6162000000000000. The unsigned cast matters, as a negative char would spoil the higher bytes.
// Short keys are padded with zeros.
uint64_t bigEndianAt(const std::string& key, size_t from) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    v = (v << 8) | (from + i < key.size() ? static_cast<uint8_t>(key[from + i]) : 0u);
  return v;
}

void sortByName(std::vector<const ItemEntry*>& list) {
  std::vector<ByName> keyed;
  keyed.reserve(list.size());
  for (const ItemEntry* e : list) keyed.push_back({e->nameHi, e->nameLo, e});
  // Being stable, the sort keeps entries with equal names in their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const ByName& a, const ByName& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    return a.entry->nameKey < b.entry->nameKey;
  });
  for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].entry;
}

// Newest first.
void sortByNumber(std::vector<const ItemEntry*>& list, int64_t ItemEntry::*member) {
  std::vector<std::pair<int64_t, const ItemEntry*>> keyed;
  keyed.reserve(list.size());
  for (const ItemEntry* e : list) keyed.emplace_back(e->*member, e);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

// A kind-specific test; the deleted and archived states are handled before it.
using Selector = std::function<bool(const ItemEntry&)>;

// Kinds without a test of their own, such as "trash", get an empty function, which filterItems
// takes as accepting every entry.
Selector selectorFor(const ListFilter& f, const VaultWithChildren& vaultWithChildren) {
  if (f.k == "fav") return [](const ItemEntry& e) { return e.fav; };
  if (f.k == "type") {
    if (f.v.starts_with("tpl:")) {
      std::string name = f.v.substr(4);
      // Unlike the other tests, this one reads the stored item, so its result depends on what
      // makeItemEntry was given as `stored`.
      return [name](const ItemEntry& e) {
        return e.type == "custom" && itemTypeLabel(e.item) == name;
      };
    }
    return [type = f.v](const ItemEntry& e) { return e.type == type; };
  }
  if (f.k == "vault") {
    // The child vaults are looked up once here, not per entry. Without a callback only the named
    // vault matches.
    std::unordered_set<std::string> ids{f.v};
    if (vaultWithChildren)
      for (auto& id : vaultWithChildren(f.v)) ids.insert(std::move(id));
    return [ids = std::move(ids)](const ItemEntry& e) { return ids.contains(e.vaultId); };
  }
  if (f.k == "tag")
    return [tag = f.v](const ItemEntry& e) { return std::find(e.tags.begin(), e.tags.end(), tag) != e.tags.end(); };
  return {};
}

}  // namespace

ListFilter listFilterFromJson(const nlohmann::json& value) {
  ListFilter f;
  if (!value.is_object()) return f;
  // An absent or empty kind leaves the default of ListFilter in place.
  if (auto k = textMember(value, "k"); !k.empty()) f.k = k;
  f.v = textMember(value, "v");
  return f;
}

ItemEntry makeItemEntry(Item item, std::string vaultId, const NameCollator& collator) {
  // The item is moved in only after the entry has been built. Moving it as the `stored` argument
  // would empty it before its fields were read.
  ItemEntry e = makeItemEntry(item, nullptr, std::move(vaultId), collator);
  e.item = std::move(item);
  return e;
}

ItemEntry makeItemEntry(const Item& item, Item stored, std::string vaultId, const NameCollator& collator) {
  ItemEntry e;
  e.searchText = itemSearchText(item);
  e.nameKey = collator.sortKey(textMember(item, "title"));
  e.nameHi = bigEndianAt(e.nameKey, 0);
  e.nameLo = bigEndianAt(e.nameKey, 8);
  e.updated = timeMember(item, "updated");
  e.created = timeMember(item, "created");
  e.trashed = isTrashed(item);
  // Only a JSON true counts; a number or a string does not.
  e.fav = item.is_object() && item.contains("fav") && item["fav"] == true;
  e.type = textMember(item, "type");
  if (item.is_object()) {
    if (auto tags = item.find("tags"); tags != item.end() && tags->is_array())
      for (const auto& t : *tags)
        if (t.is_string()) e.tags.push_back(t.get<std::string>());
  }
  e.archived = isArchived(item);
  e.item = std::move(stored);
  e.vaultId = std::move(vaultId);
  return e;
}

std::vector<const ItemEntry*> filterItems(std::span<const ItemEntry* const> visible, const ListFilter& filter,
                                          std::string_view search, std::string_view sortKey,
                                          const VaultWithChildren& vaultWithChildren) {
  const bool wantTrash = filter.k == "trash";
  const bool wantArchive = filter.k == "archive";
  const Selector select = selectorFor(filter, vaultWithChildren);
  // A blank search becomes an empty needle and matches everything. Only the needle is lower-cased
  // here; the search text is compared as it stands.
  const std::string needle = text::toLower(text::trim(search));

  std::vector<const ItemEntry*> out;
  // Each search text is its own allocation: without a hint the scan waits on
  // memory once per item. Asking a few entries ahead overlaps those waits.
  constexpr size_t kPrefetchAhead = 16;
  for (size_t i = 0; i < visible.size(); ++i) {
    if (!needle.empty() && i + kPrefetchAhead < visible.size()) {
      const std::string& ahead = visible[i + kPrefetchAhead]->searchText;
      // Requests at most four 64-byte steps, the first 256 bytes of the text.
      for (size_t line = 0; line < ahead.size() && line < 256; line += 64) __builtin_prefetch(ahead.data() + line);
    }
    const ItemEntry* e = visible[i];
    // Deletion takes priority over archiving: an entry that is both appears under "trash" only,
    // and all other kinds except "archive" leave out both states.
    if (e->trashed != wantTrash) continue;
    if (!wantTrash && e->archived != wantArchive) continue;
    if (select && !select(*e)) continue;
    // The text scan comes last so that the cheaper tests can rule entries out first.
    if (!needle.empty() && !containsBytes(e->searchText, needle)) continue;
    out.push_back(e);
  }

  if (sortKey == "updated") {
    sortByNumber(out, &ItemEntry::updated);
  } else if (sortKey == "created") {
    sortByNumber(out, &ItemEntry::created);
  } else {
    // Any other sort key, including an empty one, falls back to the name.
    sortByName(out);
  }
  return out;
}

std::string filterLabel(const ListFilter& f,
                        const std::function<std::optional<std::string>(std::string_view)>& vaultName) {
  if (f.k == "fav") return "Favorites";
  if (f.k == "archive") return "Archive";
  if (f.k == "trash") return "Recently deleted";
  if (f.k == "tag") return "Tag: " + f.v;
  if (f.k == "vault") {
    // Both a missing callback and an unknown vault end in the plain label "Vault".
    auto name = vaultName ? vaultName(f.v) : std::nullopt;
    return name ? *name : std::string("Vault");
  }
  if (f.k == "type") {
    // The template name follows the four-character prefix and is shown unchanged, with no plural.
    if (f.v.starts_with("tpl:")) return f.v.substr(4);
    const std::string_view key = itemType(f.v).key;
    // The two labels that do not take a plain "s".
    if (key == "identity") return "Identities";
    if (key == "wifi") return "Wireless networks";
    return std::string(itemType(f.v).label) + "s";
  }
  return "All items";
}

}  // namespace zqr::items
