#pragma once
// The one seam between the client and the item model (core/items): every item rule the
// client needs goes through these functions.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace zqr::client::item_model {

nlohmann::json normalizeItem(const nlohmann::json& raw);
// The same, taking the members of `raw` over instead of copying them (for decrypted records).
nlohmann::json normalizeItem(nlohmann::json&& raw);
// {type, title, subtitle, urls, tags, fav, archived}: what travels as `encOverview`.
nlohmann::json itemOverview(const nlohmann::json& item);
// The password-history rule applied on save.
nlohmann::json withPasswordHistory(const nlohmann::json* previous, nlohmann::json next, std::int64_t now);
// The three-way merge of an item edited on two devices (mine wins where both changed a member);
// `clashed` tells whether any member was changed on both sides.
nlohmann::json mergeVersions(const nlohmann::json& base, const nlohmann::json& mine, const nlohmann::json& theirs,
                             bool& clashed);
// A repaired template, or null when it cannot be repaired.
nlohmann::json normalizeTemplate(const nlohmann::json& raw);
// A template as the editor stores it (trimmed, unnamed fields left out), or null without an id.
nlohmann::json templateForSaving(const nlohmann::json& raw);
bool templateNameTaken(const nlohmann::json& templates, std::string_view name, std::string_view exceptId);
// The repaired avatar, or null when nothing valid remains.
nlohmann::json normalizeAvatar(const nlohmann::json& raw);

}  // namespace zqr::client::item_model
