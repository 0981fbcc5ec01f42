// The reads behind every item list: a filtered, searched and sorted list answered a window at a
// time (ids and light rows, never the whole item set), quick find over all vaults, and the
// sidebar's counts. All of them read the prepared list index, not the items themselves.
#include <algorithm>

#include "bridge/client_holder.hpp"
#include "items/item_types.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;

constexpr std::size_t kDefaultLimit = 100;
constexpr std::size_t kMaxLimit = 1000;

TypeRegistration filterType({
    .name = "ListFilter",
    .ts = "{ k: 'all' | 'fav' | 'type' | 'vault' | 'tag' | 'archive' | 'trash'; v?: string }",
});
TypeRegistration rowType({
    .name = "ItemRow",
    .ts = "{ id: string; vaultId: string; revision: number; type: string; typeLabel: string; title: string; "
          "subtitle: string; color: string; initial: string; icon: { glyph: string; color: string } | null; "
          "host: string; fav: boolean; archived: boolean; trashed: boolean; updated: number; created: number; "
          "tags: string[]; copy: { username: boolean; password: boolean; otp: boolean } }",
});
TypeRegistration listType({
    .name = "ItemList",
    .ts = "{ version: number; label: string; total: number; offset: number; rows: ItemRow[]; "
          "kinds: { type: string; count: number }[]; ids?: string[] }",
});
TypeRegistration countsType({
    .name = "SidebarCounts",
    .ts = "{ version: number; live: number; fav: number; archive: number; trash: number; "
          "types: { type: string; label: string; count: number }[]; templates: { name: string; count: number }[]; "
          "tags: { tag: string; count: number }[] }",
});

std::size_t count(const json& args, const char* key, std::size_t fallback, std::size_t max) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_number_integer() || it->get<long long>() < 0)
    throw zqr::bridge::badArguments(std::string("Argument must be a whole number from 0: ") + key);
  return std::min<std::size_t>(it->get<std::size_t>(), max);
}

bool flag(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw zqr::bridge::badArguments(std::string("Argument must be true or false: ") + key);
  return it->get<bool>();
}

std::string headingOf(const zqr::items::ListFilter& filter, const zqr::client::VaultClient& client) {
  return zqr::items::filterLabel(filter, [&client](std::string_view id) -> std::optional<std::string> {
    auto it = client.vaults().find(std::string(id));
    if (it == client.vaults().end()) return std::nullopt;
    return it->second.name;
  });
}

SyncCommand itemList(
    {.name = "itemList",
     .summary = "One window (`offset`, `limit`: 100, at most 1000) of the visible items a filter and search "
                "select, in sort order, with the list's heading, its size and its kinds. `titleFirst` puts "
                "titles holding the search first; `kind` keeps one type (counted before); `directOnly` drops the "
                "vaults nested in a vault filter's vault; `ids` adds every id of the list.",
     .args = "{ filter?: ListFilter; search?: string; sort?: 'name' | 'updated' | 'created'; offset?: number; "
             "limit?: number; kind?: string; titleFirst?: boolean; directOnly?: boolean; ids?: boolean }",
     .result = "ItemList",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto& h = holder(s);
      zqr::bridge::ListRequest r;
      r.query.filter = zqr::items::listFilterFromJson(args.value("filter", json::object()));
      r.query.search = zqr::bridge::optionalString(args, "search").value_or("");
      r.query.sort = zqr::bridge::optionalString(args, "sort").value_or("name");
      r.query.directOnly = flag(args, "directOnly");
      r.offset = count(args, "offset", 0, SIZE_MAX);
      r.limit = count(args, "limit", kDefaultLimit, kMaxLimit);
      r.kind = zqr::bridge::optionalString(args, "kind");
      r.titleFirst = flag(args, "titleFirst");
      r.ids = flag(args, "ids");
      auto out = zqr::bridge::listWindow(h.index(), r);
      out["version"] = h.client().version();
      out["label"] = headingOf(r.query.filter, h.client());
      return out;
    });

SyncCommand quickFind(
    {.name = "quickFind",
     .summary = "Quick find: items of every vault outside Recently deleted (archived ones included) whose search "
                "text holds the query, newest edit first, at most `limit` (8).",
     .args = "{ query?: string; limit?: number }",
     .result = "{ version: number; rows: ItemRow[] }",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto& h = holder(s);
      json rows = json::array();
      for (const auto* e : h.index().quickFind(zqr::bridge::optionalString(args, "query").value_or(""),
                                               count(args, "limit", 8, kMaxLimit)))
        rows.push_back(e->row);
      return {{"version", h.client().version()}, {"rows", std::move(rows)}};
    });

SyncCommand itemRows(
    {.name = "itemRows",
     .summary = "The rows of the given items in the given order (recently used, selections), leaving out ids the "
                "client does not hold.",
     .args = "{ ids: string[] }",
     .result = "ItemRow[]",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto ids = args.find("ids");
      if (ids == args.end() || !ids->is_array()) throw zqr::bridge::badArguments("Missing list argument: ids");
      auto& h = holder(s);
      auto& index = h.index();
      json rows = json::array();
      for (const auto& id : *ids) {
        if (!id.is_string()) throw zqr::bridge::badArguments("ids must be texts");
        if (const auto* e = index.find(id.get<std::string>())) rows.push_back(e->row);
      }
      return rows;
    });

SyncCommand sidebarCounts(
    {.name = "sidebarCounts",
     .summary = "Counts of the visible items for the sidebar and the narrow home screen: live items, favourites, "
                "archive, Recently deleted, and live items per type (catalogue order), template (locale order) "
                "and tag (character order).",
     .result = "SidebarCounts"},
    [](const json&, CoreSession& s) -> json {
      auto& h = holder(s);
      const auto& c = h.index().counts();
      json types = json::array(), templates = json::array(), tags = json::array();
      for (const auto& [type, n] : c.types)
        types.push_back({{"type", type}, {"label", zqr::items::itemType(type).label}, {"count", n}});
      for (const auto& [name, n] : c.templates) templates.push_back({{"name", name}, {"count", n}});
      for (const auto& [tag, n] : c.tags) tags.push_back({{"tag", tag}, {"count", n}});
      return {{"version", h.client().version()}, {"live", c.live},       {"fav", c.fav},
              {"archive", c.archive},            {"trash", c.trash},     {"types", std::move(types)},
              {"templates", std::move(templates)}, {"tags", std::move(tags)}};
    });

}  // namespace
