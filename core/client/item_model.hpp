#pragma once
// The one seam between the client and the item model (core/items): every item rule the
// client needs goes through these functions.
#include <nlohmann/json.hpp>

#include <cstdint>

namespace zqr::client::item_model {

nlohmann::json normalizeItem(const nlohmann::json& raw);
// {type, title, subtitle, urls, tags, fav, archived}: what travels as `encOverview`.
nlohmann::json itemOverview(const nlohmann::json& item);
// The password-history rule applied on save.
nlohmann::json withPasswordHistory(const nlohmann::json* previous, nlohmann::json next, std::int64_t now);
// A repaired template, or null when it cannot be repaired.
nlohmann::json normalizeTemplate(const nlohmann::json& raw);
// The repaired avatar, or null when nothing valid remains.
nlohmann::json normalizeAvatar(const nlohmann::json& raw);

}  // namespace zqr::client::item_model
