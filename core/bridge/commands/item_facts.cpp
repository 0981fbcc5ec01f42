// What the item view shows about an item beyond its stored values, worked out in the core: safe
// addresses for its website fields, days until its expiry fields, the strength of its password
// (only for members who may copy it) and its row (logo facts).
#include "bridge/client_holder.hpp"
#include "items/expiry.hpp"
#include "items/item.hpp"
#include "items/item_types.hpp"
#include "items/links.hpp"
#include "items/strength.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::SyncCommand;
namespace items = zqr::items;

// Turns an empty result into null instead of leaving it out, so the field keeps its key in
// `expiry` and the UI can tell a value that gives no day count from a field that is empty.
json daysOrNull(std::string_view value) {
  auto days = items::daysUntilExpiry(value, items::nowMs());
  return days ? json(*days) : json(nullptr);
}

SyncCommand itemFacts(
    {.name = "itemFacts",
     .summary = "The item view's derived facts: type label, safe links of website fields (by field key, \"cf:N\" "
                "for custom field N) and of `urls`, days until each expiry or date field, the password's strength "
                "(null without the copy right or a password) and the item's row; null when the item is not held.",
     .args = "{ itemId: string }",
     .result = "{ typeLabel: string; links: Record<string, string>; urls: string[]; "
               "expiry: Record<string, number | null>; strength: Strength | null; row: ItemRow | null } | null"},
    [](const json& args, CoreSession& s) -> json {
      const auto id = zqr::bridge::requireString(args, "itemId");
      auto& h = holder(s);
      auto& c = h.client();
      auto held = c.items().find(id);
      // An ordinary null answer, not an error: the item may have gone while its view was still
      // open.
      if (held == c.items().end()) return nullptr;
      const auto& item = held->second.item;
      const auto type = items::textMember(item, "type");

      json links = json::object(), expiry = json::object(), urls = json::array();
      // Walks the fields that the item's type defines, not the members the item happens to have.
      // An empty value adds no key, and the two tests are separate, so one field could appear in
      // both `links` and `expiry`.
      for (const auto& def : items::typeFields(type)) {
        auto value = items::fieldValue(item, def.k);
        if (value.empty()) continue;
        if (def.url) links[std::string(def.k)] = items::safeLink(value);
        if (def.expiry) expiry[std::string(def.k)] = daysOrNull(value);
      }
      if (auto custom = item.find("custom"); custom != item.end() && custom->is_array()) {
        for (std::size_t i = 0; i < custom->size(); ++i) {
          const auto& cf = (*custom)[i];
          auto value = items::textMember(cf, "value");
          if (value.empty()) continue;
          const auto kind = items::effectiveFieldKind(items::textMember(cf, "type"));
          // The number is the position in the whole `custom` array, counting the empty fields
          // skipped above. With an empty first field and a website second, the link is stored
          // under "cf:1". itemCode builds its keys in the same form, so the numbering has to stay
          // alike.
          const auto key = "cf:" + std::to_string(i);
          if (kind == "url") links[key] = items::safeLink(value);
          if (kind == "date") expiry[key] = daysOrNull(value);
        }
      }
      // Empty and non-text entries are dropped, so positions in the answer need not match those in
      // the item: ["", "example.com"] gives a list of one.
      if (auto more = item.find("urls"); more != item.end() && more->is_array())
        for (const auto& u : *more)
          if (u.is_string() && !u.get_ref<const std::string&>().empty()) urls.push_back(items::safeLink(u.get<std::string>()));

      json strength = nullptr;
      // The copy right is asked for before the estimate because the figures are derived from the
      // password and would tell something about it. Null therefore has two meanings that the UI
      // cannot tell apart: no password, or no right to copy it.
      if (auto password = items::primaryPassword(item); !password.empty() && c.can(held->second.vaultId, "copy")) {
        auto st = items::estimateStrength(password);
        strength = {{"bits", st.bits}, {"lvl", st.lvl}, {"label", std::string(st.label)}, {"pct", st.pct},
                    {"color", std::string(st.color)}};
      }
      // The row comes from the prepared index, a separate structure from the item map searched
      // above, so its absence is handled on its own: `row` is null while the other facts are still
      // answered.
      const auto* prepared = h.index().find(id);
      return {{"typeLabel", items::itemTypeLabel(item)}, {"links", std::move(links)}, {"urls", std::move(urls)},
              {"expiry", std::move(expiry)}, {"strength", std::move(strength)},
              {"row", prepared ? prepared->row : json(nullptr)}};
    });

}  // namespace
