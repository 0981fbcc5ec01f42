#pragma once
// The one seam between the client and the item model: every item rule the client needs
// (normalising after decryption, the overview's subtitle, the generated field, template and
// avatar repair) goes through these functions.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zqr::client::item_model {

nlohmann::json normalizeItem(const nlohmann::json& raw);
std::string itemSubtitle(const nlohmann::json& item);
// The key of the type's generated field ("password" for logins), or nullopt.
std::optional<std::string> generatedFieldKey(const std::string& type);
nlohmann::json normalizeTemplate(const nlohmann::json& raw);
// The repaired avatar, or null when nothing valid remains.
nlohmann::json normalizeAvatar(const nlohmann::json& raw);

}  // namespace zqr::client::item_model
