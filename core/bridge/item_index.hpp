#pragma once
// The list index behind every item list, count and search of the UI: one prepared entry per item
// (search text, title sort key, flags, and the light row the UI renders), rebuilt only when that
// item's revision moves, plus a small cache of recent query results. Typing one more character
// re-scans only the previous matches; scrolling a list re-reads a cached result.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/vault_client.hpp"
#include "items/search.hpp"

namespace zqr::bridge {

struct PreparedItem : items::ItemEntry {
  std::string id;
  std::string titleLower;  // for the narrow search's "title matches first"
  std::int64_t revision = 0;
  bool clientTrashed = false;
  nlohmann::json row;  // the UI's ItemRow: never holds a secret value
};

struct ListQuery {
  items::ListFilter filter;
  std::string search;  // as typed; trimmed and lower-cased here
  std::string sort = "name";
  bool directOnly = false;  // a vault filter without the vaults nested below it
};

// One window of a list as the UI asks for it.
struct ListRequest {
  ListQuery query;
  std::size_t offset = 0;
  std::size_t limit = 100;
  std::optional<std::string> kind;  // keep one type (counted before it is kept)
  bool titleFirst = false;          // titles holding the search first (stable)
  bool ids = false;                 // every id of the list too
};

struct SidebarCounts {
  std::size_t live = 0, fav = 0, archive = 0, trash = 0;
  std::vector<std::pair<std::string, std::size_t>> types;      // catalogue order
  std::vector<std::pair<std::string, std::size_t>> templates;  // locale order
  std::vector<std::pair<std::string, std::size_t>> tags;       // by character code
  std::map<std::string, std::size_t> ownLive;                  // live items stored in each vault
};

// Which items the lists show and how vault filters widen: the active collection's vaults (none:
// all vaults) and the vault tree. `key` names both; a different key drops every cached answer.
struct ItemScope {
  std::optional<std::unordered_set<std::string>> vaults;
  items::VaultWithChildren vaultWithChildren;
  std::string key;
};
// The scope of the client's current collection and vault tree.
ItemScope scopeOf(const client::VaultClient& client);

class ItemIndex {
 public:
  ItemIndex();
  ~ItemIndex();

  // Brings the entries in line with the client's items: new or changed revisions are prepared
  // again, removed items dropped. Cached results survive only when nothing changed.
  void update(const std::unordered_map<std::string, client::ItemEntry>& items, ItemScope scope);
  // Forgets (and overwrites) everything; used on lock.
  void reset();

  // Changes whenever the items, the vaults or the active collection change.
  std::uint64_t generation() const { return generation_; }
  const PreparedItem* find(const std::string& id) const;

  // The visible (active collection) entries matching the query, in its order. The reference stays
  // valid until the next update or query.
  const std::vector<const items::ItemEntry*>& query(const ListQuery& q);
  // The same list, optionally with titles holding the search first (stable), and its per-type
  // counts (most first, ties in order of first appearance). Both are worked out once per cached
  // answer, so reading further windows costs only the window.
  using Kinds = std::vector<std::pair<std::string, std::size_t>>;
  struct ListView {
    const std::vector<const items::ItemEntry*>& entries;
    const Kinds& kinds;
  };
  ListView list(const ListQuery& q, bool titleFirst);
  // Every entry outside Recently deleted whose search text holds the query, newest edit first.
  std::vector<const PreparedItem*> quickFind(const std::string& query, std::size_t limit) const;
  const SidebarCounts& counts();
  // Drops the cached answers (the prepared entries stay): benchmarks measure cold reads with it.
  void clearCaches();

  static const PreparedItem& prepared(const items::ItemEntry* entry) { return *static_cast<const PreparedItem*>(entry); }

 private:
  struct CachedResult {
    std::string key;     // filter, sort, scope
    std::string needle;  // trimmed, lower-cased search
    std::vector<const items::ItemEntry*> entries;
    std::uint64_t lastUse = 0;
    std::optional<std::vector<const items::ItemEntry*>> titleFirst;
    std::optional<Kinds> kinds, titleFirstKinds;
  };
  CachedResult& cachedQuery(const ListQuery& q);
  const std::vector<const items::ItemEntry*>& visible();

  items::NameCollator collator_;
  std::map<std::string, PreparedItem> entries_;  // by id: equal sort keys keep id order
  std::uint64_t generation_ = 1;
  ItemScope scope_;
  std::optional<std::vector<const items::ItemEntry*>> visible_;
  std::vector<CachedResult> results_;
  std::uint64_t uses_ = 0;
  std::optional<SidebarCounts> counts_;
};

// {total, offset, rows, kinds, ids?}: the rows of the window, the list's size and its kinds (per
// type, most first, ties in order of first appearance).
nlohmann::json listWindow(ItemIndex& index, const ListRequest& request);

}  // namespace zqr::bridge
