/*
 * Forwards the client's item, template and avatar calls to the items library, holding no state and
 * turning its optional and struct results into plain JSON and an out-parameter.
 */
#include "client/item_model.hpp"

#include "items/glyphs.hpp"
#include "items/item.hpp"
#include "items/merge.hpp"
#include "items/templates.hpp"

namespace zqr::client::item_model {

nlohmann::json normalizeItem(const nlohmann::json& raw) { return items::normalizeItem(raw); }
// A named rvalue reference is an lvalue, so without the move the call would not receive an rvalue.
nlohmann::json normalizeItem(nlohmann::json&& raw) { return items::normalizeItem(std::move(raw)); }

nlohmann::json itemOverview(const nlohmann::json& item) { return items::itemOverview(item); }

nlohmann::json mergeVersions(const nlohmann::json& base, const nlohmann::json& mine, const nlohmann::json& theirs,
                             bool& clashed) {
  auto result = items::mergeItemVersions(base, mine, theirs);
  // Overwrites whatever the caller had in it; a single conflict makes it true.
  clashed = !result.conflicts.empty();
  // A member of a local is not moved implicitly on return, so plain `result.merged` would copy the
  // tree.
  return std::move(result.merged);
}

nlohmann::json withPasswordHistory(const nlohmann::json* previous, nlohmann::json next, std::int64_t now) {
  return items::withPasswordHistory(previous, std::move(next), now);
}

// An empty optional becomes JSON null, which callers detect with is_null().
nlohmann::json normalizeTemplate(const nlohmann::json& raw) { return items::normalizeTemplate(raw).value_or(nullptr); }

nlohmann::json templateForSaving(const nlohmann::json& raw) { return items::templateForSaving(raw).value_or(nullptr); }

bool templateNameTaken(const nlohmann::json& templates, std::string_view name, std::string_view exceptId) {
  return items::templateNameTaken(templates, name, exceptId);
}

nlohmann::json normalizeAvatar(const nlohmann::json& raw) { return items::normalizeAvatar(raw).value_or(nullptr); }

}  // namespace zqr::client::item_model
