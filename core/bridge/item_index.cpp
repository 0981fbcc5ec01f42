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

namespace zqr::bridge {
namespace {
using nlohmann::json;
using items::ItemEntry;

constexpr std::size_t kCachedResults = 8;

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

// Only what the template filter reads stays in the entry; the full item (secrets included) is
// wiped right after the texts are derived from it.
items::Item lightItem(const items::Item& item) {
  json light = json::object();
  for (const char* key : {"id", "type", "title", "template"})
    if (auto it = item.find(key); it != item.end()) light[key] = *it;
  return light;
}

void wipeText(std::string& text) noexcept {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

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
    scope.vaults.emplace();
    if (auto vaults = active->find("vaults"); vaults != active->end() && vaults->is_array())
      for (const auto& v : *vaults)
        if (v.is_string()) scope.vaults->insert(v.get<std::string>());
  }
  scope.key += '|';
  for (const auto& [id, v] : client.vaults()) scope.key += id + '>' + v.parentId.value_or("") + ';';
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
    if (it != entries_.end() && it->second.revision == source.revision && it->second.clientTrashed == source.trashed &&
        it->second.vaultId == source.vaultId)
      continue;
    items::Item copy = source.item;
    PreparedItem prepared;
    static_cast<ItemEntry&>(prepared) = items::makeItemEntry(std::move(copy), source.vaultId, collator_);
    client::wipeJson(prepared.item);
    prepared.item = lightItem(source.item);
    prepared.id = id;
    prepared.titleLower = items::text::toLower(items::textMember(source.item, "title"));
    prepared.revision = source.revision;
    prepared.clientTrashed = source.trashed;
    prepared.row = rowOf(id, source, prepared);
    if (it != entries_.end()) {
      wipeEntry(it->second);
      it->second = std::move(prepared);
    } else {
      entries_.emplace(id, std::move(prepared));
    }
    changed = true;
  }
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

const std::vector<const ItemEntry*>& ItemIndex::visible() {
  if (visible_) return *visible_;
  visible_.emplace();
  visible_->reserve(entries_.size());
  for (const auto& [id, e] : entries_)
    if (!scope_.vaults || scope_.vaults->count(e.vaultId)) visible_->push_back(&e);
  return *visible_;
}

const std::vector<const ItemEntry*>& ItemIndex::query(const ListQuery& q) {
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
      return r.entries;
    }
    if (needle.find(r.needle) != std::string::npos && (!base || r.needle.size() > base->needle.size())) base = &r;
  }

  CachedResult made{key, needle, {}, uses_};
  if (base) {
    base->lastUse = uses_;
    for (const ItemEntry* e : base->entries)
      if (items::containsBytes(e->searchText, needle)) made.entries.push_back(e);
  } else {
    made.entries = items::filterItems(visible(), q.filter, needle, q.sort, scope_.vaultWithChildren);
    if (q.directOnly && q.filter.k == "vault")
      std::erase_if(made.entries, [&](const ItemEntry* e) { return e->vaultId != q.filter.v; });
  }
  if (results_.size() >= kCachedResults) {
    auto oldest = std::min_element(results_.begin(), results_.end(),
                                   [](const CachedResult& a, const CachedResult& b) { return a.lastUse < b.lastUse; });
    results_.erase(oldest);
  }
  results_.push_back(std::move(made));
  return results_.back().entries;
}

std::vector<const PreparedItem*> ItemIndex::quickFind(const std::string& query, std::size_t limit) const {
  const std::string needle = items::text::toLower(items::text::trim(query));
  std::vector<const PreparedItem*> hits;
  for (const auto& [id, e] : entries_) {
    if (e.trashed) continue;
    if (!needle.empty() && !items::containsBytes(e.searchText, needle)) continue;
    hits.push_back(&e);
  }
  // Newest edit first; equal times in id order, like the lists.
  auto newer = [](const PreparedItem* a, const PreparedItem* b) {
    return a->updated != b->updated ? a->updated > b->updated : a->id < b->id;
  };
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
  std::vector<const ItemEntry*> list = index.query(request.query);
  if (request.titleFirst) {
    const std::string needle = items::text::toLower(items::text::trim(request.query.search));
    if (!needle.empty())
      std::stable_partition(list.begin(), list.end(), [&](const ItemEntry* e) {
        return ItemIndex::prepared(e).titleLower.find(needle) != std::string::npos;
      });
  }
  std::vector<std::pair<std::string, std::size_t>> kinds;
  for (const auto* e : list) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == e->type; });
    if (it == kinds.end()) kinds.emplace_back(e->type, 1);
    else ++it->second;
  }
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (request.kind) std::erase_if(list, [&](const ItemEntry* e) { return e->type != *request.kind; });

  const auto offset = std::min(request.offset, list.size());
  const auto end = offset + std::min(request.limit, list.size() - offset);
  json rows = json::array();
  for (auto i = offset; i < end; ++i) rows.push_back(ItemIndex::prepared(list[i]).row);
  json kindsJson = json::array();
  for (const auto& [type, n] : kinds) kindsJson.push_back({{"type", type}, {"count", n}});
  json out = {{"total", list.size()}, {"offset", offset}, {"rows", std::move(rows)}, {"kinds", std::move(kindsJson)}};
  if (request.ids) {
    json ids = json::array();
    for (const auto* e : list) ids.push_back(ItemIndex::prepared(e).id);
    out["ids"] = std::move(ids);
  }
  return out;
}

}  // namespace zqr::bridge
