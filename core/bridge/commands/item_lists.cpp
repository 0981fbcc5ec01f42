// The reads behind every item list: a filtered, searched and sorted list answered a window at a
// time (ids and light rows, never the whole item set), quick find over all vaults, and the
// sidebar's counts. All of them read the prepared list index, not the items themselves.
#include <algorithm>

#include "bridge/client_holder.hpp"
#include "bridge/command_args.hpp"
#include "items/item_types.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::ArgsSpec;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;

// The window size when the UI names none.
constexpr std::size_t kDefaultLimit = 100;
// The upper bound given to the `limit` argument of both itemList and quickFind.
constexpr std::size_t kMaxLimit = 1000;

TypeRegistration filterType({
    .name = "ListFilter",
    .ts = "{ k: 'all' | 'fav' | 'type' | 'vault' | 'tag' | 'archive' | 'trash'; v?: string }",
});
// `copy` holds booleans and no values: a row tells the UI which quick copy actions to offer, and
// the text itself is fetched separately with copyText.
TypeRegistration rowType({
    .name = "ItemRow",
    .ts = "{ id: string; vaultId: string; revision: number; type: string; typeLabel: string; title: string; "
          "subtitle: string; color: string; initial: string; icon: { glyph: string; color: string } | null; "
          "host: string; fav: boolean; archived: boolean; trashed: boolean; updated: number; created: number; "
          "tags: string[]; copy: { username: boolean; password: boolean; otp: boolean } }",
});
// Put together from two sources: listWindow builds the object, and itemList adds `version` and
// `label` to it afterwards.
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

// The initial values are the defaults for arguments the UI leaves out. `kind` is optional and not
// an empty string, so that "no kind chosen" stays distinct from a kind that was sent. A new
// argument needs a member here, a line in kItemListArgs and a line in the handler that passes it
// on.
struct ItemListArgs {
  zqr::items::ListFilter filter;
  std::string search;
  std::string sort = "name";
  std::size_t offset = 0;
  std::size_t limit = kDefaultLimit;
  std::optional<std::string> kind;
  bool titleFirst = false;
  bool directOnly = false;
  bool ids = false;
};
// One description serves twice: it reads the arguments and also produces the TypeScript text for
// the command's `args`, so the two cannot drift apart. It has to stand above itemList, since
// objects in one source file are initialised in the order they are defined and the registration
// calls typeScript() on it.
const auto kItemListArgs =
    ArgsSpec<ItemListArgs>()
        .typed("filter", "ListFilter", true,
               [](const json& args, ItemListArgs& out) {
                 out.filter = zqr::items::listFilterFromJson(args.value("filter", json::object()));
               })
        .text("search", &ItemListArgs::search)
        .choice("sort", &ItemListArgs::sort, {"name", "updated", "created"})
        .count("offset", &ItemListArgs::offset, SIZE_MAX)
        .count("limit", &ItemListArgs::limit, kMaxLimit)
        .text("kind", &ItemListArgs::kind)
        .flag("titleFirst", &ItemListArgs::titleFirst)
        .flag("directOnly", &ItemListArgs::directOnly)
        .flag("ids", &ItemListArgs::ids);

// The limit of 8 is repeated in quickFind's summary, which has to be changed along with it.
struct QuickFindArgs {
  std::string query;
  std::size_t limit = 8;
};
const auto kQuickFindArgs =
    ArgsSpec<QuickFindArgs>().text("query", &QuickFindArgs::query).count("limit", &QuickFindArgs::limit, kMaxLimit);

struct ItemRowsArgs {
  std::vector<std::string> ids;
};
const auto kItemRowsArgs = ArgsSpec<ItemRowsArgs>().texts("ids", &ItemRowsArgs::ids);

// Hands filterLabel a way to turn a vault id into its name. An id the client does not know gives
// nullopt and not an empty name, so the label code can tell an unknown vault from an unnamed one.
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
     .args = kItemListArgs.typeScript(),
     .result = "ItemList",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto& h = holder(s);
      auto a = kItemListArgs.read(args);
      // The request takes over the texts and the filter by move, so after these lines `a` must not
      // be read for them again.
      zqr::bridge::ListRequest r;
      r.query.filter = std::move(a.filter);
      r.query.search = std::move(a.search);
      r.query.sort = std::move(a.sort);
      r.query.directOnly = a.directOnly;
      r.offset = a.offset;
      r.limit = a.limit;
      r.kind = std::move(a.kind);
      r.titleFirst = a.titleFirst;
      r.ids = a.ids;
      auto out = zqr::bridge::listWindow(h.index(), r);
      out["version"] = h.client().version();
      // Reads the filter from the request, because the one in `a` has been moved away by now.
      out["label"] = headingOf(r.query.filter, h.client());
      return out;
    });

SyncCommand quickFind(
    {.name = "quickFind",
     .summary = "Quick find: items of every vault outside Recently deleted (archived ones included) whose search "
                "text holds the query, newest edit first, at most `limit` (8).",
     .args = kQuickFindArgs.typeScript(),
     .result = "{ version: number; rows: ItemRow[] }",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto a = kQuickFindArgs.read(args);
      auto& h = holder(s);
      // Made an array at once so that a search without hits answers [] and not null. The loop gets
      // pointers to index entries and copies each row into the answer.
      json rows = json::array();
      for (const auto* e : h.index().quickFind(a.query, a.limit))
        rows.push_back(e->row);
      return {{"version", h.client().version()}, {"rows", std::move(rows)}};
    });

SyncCommand itemRows(
    {.name = "itemRows",
     .summary = "The rows of the given items in the given order (recently used, selections), leaving out ids the "
                "client does not hold.",
     .args = kItemRowsArgs.typeScript(),
     .result = "ItemRow[]",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto a = kItemRowsArgs.read(args);
      auto& index = holder(s).index();
      json rows = json::array();
      // Ids that are not found are left out without a gap, and the loop does not drop repeats: for
      // a, x, a with x not held, the rows are a, a. The UI therefore has to match rows by their
      // `id` and not by position.
      for (const auto& id : a.ids)
        if (const auto* e = index.find(id)) rows.push_back(e->row);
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
      // Explicit arrays, so that a client without items, templates or tags gets empty lists where
      // null would break the declared type.
      json types = json::array(), templates = json::array(), tags = json::array();
      // The loops keep the order in which the index delivers its counts, so the orders promised in
      // the summary are made there. The label is added from the type catalogue because the counts
      // hold just the type's key.
      for (const auto& [type, n] : c.types)
        types.push_back({{"type", type}, {"label", zqr::items::itemType(type).label}, {"count", n}});
      for (const auto& [name, n] : c.templates) templates.push_back({{"name", name}, {"count", n}});
      for (const auto& [tag, n] : c.tags) tags.push_back({{"tag", tag}, {"count", n}});
      return {{"version", h.client().version()}, {"live", c.live},       {"fav", c.fav},
              {"archive", c.archive},            {"trash", c.trash},     {"types", std::move(types)},
              {"templates", std::move(templates)}, {"tags", std::move(tags)}};
    });

}  // namespace
