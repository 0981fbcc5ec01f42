// Prepares each item once per revision for listing (search text, sort key, the UI's light row)
// and answers list queries, counts and quick-find from the prepared entries.
#include "bridge/item_index.hpp"

#include <algorithm>
#include <unordered_set>

#include "items/item_text.hpp"
#include "items/item_types.hpp"
#include "items/links.hpp"
#include "items/substring_search.hpp"
#include "items/text_util.hpp"
#include "runtime/split_work.hpp"

namespace zqr::bridge {
namespace {
using nlohmann::json;
using items::ItemEntry;

constexpr std::size_t kCachedResults = 8;
// Below this many entries a narrowing scan stays on one core: starting a thread costs more.
constexpr std::size_t kSplitScanFrom = 32768;

std::string firstHost(const items::Item& item) {
  if (auto url = items::fieldValue(item, "url"); !url.empty()) return items::hostOf(url);
  if (auto urls = item.find("urls"); urls != item.end() && urls->is_array()) {
    for (const auto& u : *urls)
      if (u.is_string() && !u.get_ref<const std::string&>().empty()) return items::hostOf(u.get<std::string>());
  }
  return {};
}

json iconOf(const items::Item& item) {
  auto icon = item.find("icon");
  if (icon == item.end() || !icon->is_object()) return nullptr;
  auto glyph = items::textMember(*icon, "glyph");
  if (glyph.empty()) return nullptr;
  return {{"glyph", glyph}, {"color", items::textMember(*icon, "color")}};
}

// What the list rows show, without any secret value: quick copy only learns which values exist.
json rowOf(const std::string& id, const client::ItemEntry& source, const ItemEntry& e) {
  const auto& item = source.item;
  const auto generated = items::generatedFieldKey(e.type);
  const std::string title(items::textMember(item, "title"));
  return {{"id", id},
          {"vaultId", source.vaultId},
          {"revision", source.revision},
          {"type", e.type},
          {"typeLabel", items::itemTypeLabel(item)},
          {"title", title},
          {"subtitle", items::itemSubtitle(item)},
          {"color", items::itemColor(item)},
          {"initial", items::titleInitial(title)},
          {"icon", iconOf(item)},
          {"host", firstHost(item)},
          {"fav", e.fav},
          {"archived", e.archived},
          {"trashed", e.trashed},
          {"updated", e.updated},
          {"created", e.created},
          {"tags", e.tags},
          {"copy",
           {{"username", !items::fieldValue(item, "username").empty() || !items::fieldValue(item, "email").empty()},
            {"password", generated && !items::fieldValue(item, *generated).empty()},
            {"otp", !items::otpSecrets(item).empty()}}}};
}

// Only what the template filter reads stays in the entry: it never holds a secret.
items::Item lightItem(const items::Item& item) {
  json light = json::object();
  for (const char* key : {"id", "type", "title", "template"})
    if (auto it = item.find(key); it != item.end()) light[key] = *it;
  return light;
}

void wipeText(std::string& text) noexcept {
  // Volatile writes cannot be dropped as dead stores, which plain ones before clear() could be.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

// Has to run before an entry is erased or assigned over, since releasing a string or JSON value
// does not overwrite its bytes.
void wipeEntry(PreparedItem& e) noexcept {
  wipeText(e.searchText);
  wipeText(e.titleLower);
  wipeText(e.nameKey);
  for (auto& t : e.tags) wipeText(t);
  client::wipeJson(e.row);
  client::wipeJson(e.item);
}

}  // namespace

ItemScope scopeOf(const client::VaultClient& client) {
  ItemScope scope;
  if (auto active = client.activeCollection()) {
    scope.key = active->dump();
    // A set that exists but is empty hides every item, so a collection without a vaults array
    // shows nothing, while no collection leaves it unset and shows everything.
    scope.vaults.emplace();
    if (auto vaults = active->find("vaults"); vaults != active->end() && vaults->is_array())
      for (const auto& v : *vaults)
        if (v.is_string()) scope.vaults->insert(v.get<std::string>());
  }
  scope.key += '|';
  // With no collection, a top-level vault a and then a vault b inside it give "|a>;b>a;", so
  // adding, removing or re-parenting a vault changes the key.
  for (const auto& [id, v] : client.vaults()) scope.key += id + '>' + v.parentId.value_or("") + ';';
  // Captures the client by reference: it has to outlive this scope, which the index holds until
  // the next update or reset.
  scope.vaultWithChildren = [&client](std::string_view vaultId) { return client.vaultWithChildren(std::string(vaultId)); };
  return scope;
}

ItemIndex::ItemIndex() = default;
ItemIndex::~ItemIndex() { reset(); }

void ItemIndex::reset() {
  for (auto& [id, e] : entries_) wipeEntry(e);
  entries_.clear();
  clearCaches();
  scope_ = {};
  ++generation_;
}

// visible_ and results_ hold raw pointers into entries_, so this has to follow every erase or
// replacement of an entry before a cached list is read again.
void ItemIndex::clearCaches() {
  visible_.reset();
  results_.clear();
  counts_.reset();
}

const PreparedItem* ItemIndex::find(const std::string& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void ItemIndex::update(const std::unordered_map<std::string, client::ItemEntry>& now, ItemScope scope) {
  bool changed = false;
  for (const auto& [id, source] : now) {
    auto it = entries_.find(id);
    // The revision alone does not decide: the row carries the vault id, so an item whose vault or
    // trashed flag differs is prepared again at the same revision.
    if (it != entries_.end() && it->second.revision == source.revision && it->second.clientTrashed == source.trashed &&
        it->second.vaultId == source.vaultId)
      continue;
    PreparedItem prepared;
    static_cast<ItemEntry&>(prepared) = items::makeItemEntry(source.item, lightItem(source.item), source.vaultId, collator_);
    prepared.id = id;
    prepared.titleLower = items::text::toLower(items::textMember(source.item, "title"));
    prepared.revision = source.revision;
    prepared.clientTrashed = source.trashed;
    // Comes after the base part is filled, because rowOf takes the type, flags, times and tags
    // from it.
    prepared.row = rowOf(id, source, prepared);
    if (it != entries_.end()) {
      wipeEntry(it->second);
      it->second = std::move(prepared);
    } else {
      entries_.emplace(id, std::move(prepared));
    }
    changed = true;
  }
  // Each id in now has an entry by this point, so the sizes differ exactly when stale entries
  // remain. Holding 3 items and receiving 2 of them plus 1 new one gives 4 against 3: one to drop.
  if (entries_.size() != now.size()) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (!now.count(it->first)) {
        wipeEntry(it->second);
        it = entries_.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  if (scope.key != scope_.key) changed = true;
  scope_ = std::move(scope);
  if (changed) {
    ++generation_;
    clearCaches();
  }
}

// Built on first use after clearCaches, in the map's id order. Archived and trashed entries are
// included; counts() separates them itself.
const std::vector<const ItemEntry*>& ItemIndex::visible() {
  if (visible_) return *visible_;
  visible_.emplace();
  visible_->reserve(entries_.size());
  for (const auto& [id, e] : entries_)
    if (!scope_.vaults || scope_.vaults->count(e.vaultId)) visible_->push_back(&e);
  return *visible_;
}

const std::vector<const ItemEntry*>& ItemIndex::query(const ListQuery& q) { return cachedQuery(q).entries; }

namespace {
ItemIndex::Kinds kindsOf(const std::vector<const ItemEntry*>& list) {
  // A handful of types: comparing against the few seen so far (the last one first, as runs of one
  // type are common) costs less per item than hashing its type.
  ItemIndex::Kinds kinds;
  std::size_t last = 0;
  for (const auto* e : list) {
    if (last < kinds.size() && kinds[last].first == e->type) {
      ++kinds[last].second;
      continue;
    }
    // For login, login, card, login: the second login hits the kept position, card is appended,
    // and the last login searches from 0 and finds its slot, giving login 3, card 1.
    last = 0;
    while (last < kinds.size() && kinds[last].first != e->type) ++last;
    if (last == kinds.size()) kinds.emplace_back(e->type, 0);
    ++kinds[last].second;
  }
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return kinds;
}
}  // namespace

ItemIndex::ListView ItemIndex::list(const ListQuery& q, bool titleFirst) {
  auto& r = cachedQuery(q);
  if (!titleFirst || r.needle.empty()) {
    if (!r.kinds) r.kinds = kindsOf(r.entries);
    return {r.entries, *r.kinds};
  }
  if (!r.titleFirst) {
    // Partitions a copy, because r.entries must keep the query's order for later narrowing. A
    // search for "work" that matches Banana by its tag, then Work card and Work stuff, gives Work
    // card, Work stuff, Banana.
    r.titleFirst = r.entries;
    std::stable_partition(r.titleFirst->begin(), r.titleFirst->end(), [&](const ItemEntry* e) {
      return prepared(e).titleLower.find(r.needle) != std::string::npos;
    });
  }
  // Same totals as r.kinds, but ties follow first appearance, which the new order can change: one
  // login ahead of one card may become card first.
  if (!r.titleFirstKinds) r.titleFirstKinds = kindsOf(*r.titleFirst);
  return {*r.titleFirst, *r.titleFirstKinds};
}

ItemIndex::CachedResult& ItemIndex::cachedQuery(const ListQuery& q) {
  // The separator keeps neighbouring parts from running together. The scope is not part of the
  // key, since update() drops the results when it changes.
  const std::string key = q.filter.k + '\x1f' + q.filter.v + '\x1f' + q.sort + '\x1f' + (q.directOnly ? "1" : "0");
  const std::string needle = items::text::toLower(items::text::trim(q.search));
  ++uses_;

  // The longest cached search of the same list that the new one contains: every match of the
  // new text is among its matches, already in order.
  CachedResult* base = nullptr;
  for (auto& r : results_) {
    if (r.key != key) continue;
    if (r.needle == needle) {
      r.lastUse = uses_;
      return r;
    }
    // With "", "wo" and "wor" cached, "work" starts from "wor". An empty search is contained in
    // any other, so the unsearched list can serve as a base too.
    if (needle.find(r.needle) != std::string::npos && (!base || r.needle.size() > base->needle.size())) base = &r;
  }

  CachedResult made{key, needle, {}, uses_};
  if (base) {
    base->lastUse = uses_;
    // A long list (the first character typed over a large vault) is scanned on both cores, each
    // half keeping its matches in order.
    const auto& from = base->entries;
    std::vector<const ItemEntry*> secondHalf;
    runtime::splitAcrossCores(from.size(), kSplitScanFrom, [&](std::size_t begin, std::size_t end) {
      // Each range fills its own vector, so the two threads need no lock; the range starting at 0
      // writes straight into the result.
      auto& into = begin == 0 ? made.entries : secondHalf;
      for (std::size_t i = begin; i < end; ++i)
        if (items::containsBytes(from[i]->searchText, needle)) into.push_back(from[i]);
    });
    made.entries.insert(made.entries.end(), secondHalf.begin(), secondHalf.end());
  } else {
    made.entries = items::filterItems(visible(), q.filter, needle, q.sort, scope_.vaultWithChildren);
    if (q.directOnly && q.filter.k == "vault")
      std::erase_if(made.entries, [&](const ItemEntry* e) { return e->vaultId != q.filter.v; });
  }
  // Reading through base has to be finished here: the erase and the push_back may move or free
  // cached results, and with them the references handed out by earlier calls.
  if (results_.size() >= kCachedResults) {
    auto oldest = std::min_element(results_.begin(), results_.end(),
                                   [](const CachedResult& a, const CachedResult& b) { return a.lastUse < b.lastUse; });
    results_.erase(oldest);
  }
  results_.push_back(std::move(made));
  return results_.back();
}

std::vector<const PreparedItem*> ItemIndex::quickFind(const std::string& query, std::size_t limit) const {
  const std::string needle = items::text::toLower(items::text::trim(query));
  std::vector<const PreparedItem*> hits;
  // Walks entries_ rather than visible(), so the active collection does not narrow it and archived
  // items stay in. An empty query keeps every entry that is not trashed.
  for (const auto& [id, e] : entries_) {
    if (e.trashed) continue;
    if (!needle.empty() && !items::containsBytes(e.searchText, needle)) continue;
    hits.push_back(&e);
  }
  // Newest edit first; equal times in id order, like the lists.
  auto newer = [](const PreparedItem* a, const PreparedItem* b) {
    return a->updated != b->updated ? a->updated > b->updated : a->id < b->id;
  };
  // Clamped so the middle iterator cannot pass the end: limit 20 with 3 hits sorts and returns 3.
  // Only the first keep hits are put in order; the rest are cut off.
  const auto keep = std::min(limit, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(), newer);
  hits.resize(keep);
  return hits;
}

const SidebarCounts& ItemIndex::counts() {
  if (counts_) return *counts_;
  SidebarCounts c;
  std::map<std::string, std::size_t> types, templates, tags;
  for (const ItemEntry* e : visible()) {
    // Tested before archived, so an item that is both counts once, as trash. Neither kind reaches
    // the live, favorite, vault, type or tag counts.
    if (e->trashed) {
      ++c.trash;
      continue;
    }
    if (e->archived) {
      ++c.archive;
      continue;
    }
    ++c.live;
    if (e->fav) ++c.fav;
    ++c.ownLive[e->vaultId];
    if (e->type == "custom") ++templates[std::string(items::itemTypeLabel(e->item))];
    else ++types[e->type];
    for (const auto& t : e->tags) ++tags[t];
  }
  // Walking the catalogue gives its order and skips types with no live item; a type missing from
  // it is left out here though it counted as live.
  for (const auto& type : items::itemTypes()) {
    auto it = types.find(std::string(type.key));
    if (it != types.end()) c.types.emplace_back(it->first, it->second);
  }
  c.templates.assign(templates.begin(), templates.end());
  std::stable_sort(c.templates.begin(), c.templates.end(), [&](const auto& a, const auto& b) {
    return collator_.sortKey(a.first) < collator_.sortKey(b.first);
  });
  c.tags.assign(tags.begin(), tags.end());
  counts_ = std::move(c);
  return *counts_;
}

json listWindow(ItemIndex& index, const ListRequest& request) {
  const auto view = index.list(request.query, request.titleFirst);
  const std::vector<const ItemEntry*>* list = &view.entries;
  std::vector<const ItemEntry*> ofKind;
  // view.kinds was counted before this, so the reply still lists every type of the search while
  // total, rows and ids follow the chosen one.
  if (request.kind) {
    for (const auto* e : view.entries)
      if (e->type == *request.kind) ofKind.push_back(e);
    list = &ofKind;
  }
  const auto offset = std::min(request.offset, list->size());
  // Subtracting first keeps a huge limit from overflowing the sum. With 7 entries, offset 2 and
  // limit 2 end at 4; offset 50 is pulled back to 7 and gives no rows.
  const auto end = offset + std::min(request.limit, list->size() - offset);
  json rows = json::array();
  for (auto i = offset; i < end; ++i) rows.push_back(ItemIndex::prepared((*list)[i]).row);
  json kinds = json::array();
  for (const auto& [type, n] : view.kinds) kinds.push_back({{"type", type}, {"count", n}});
  json out = {{"total", list->size()}, {"offset", offset}, {"rows", std::move(rows)}, {"kinds", std::move(kinds)}};
  if (request.ids) {
    json ids = json::array();
    for (const auto* e : *list) ids.push_back(ItemIndex::prepared(e).id);
    out["ids"] = std::move(ids);
  }
  return out;
}

}  // namespace zqr::bridge
