// Until the item model library is part of the build, the seam passes items through with only
// the repairs the client itself depends on. Switch each function to zqr::items when it lands.
#include "client/item_model.hpp"

namespace zqr::client::item_model {

nlohmann::json normalizeItem(const nlohmann::json& raw) {
  return raw.is_object() ? raw : nlohmann::json::object();
}

std::string itemSubtitle(const nlohmann::json&) { return {}; }

std::optional<std::string> generatedFieldKey(const std::string& type) {
  if (type == "login") return "password";
  return std::nullopt;
}

nlohmann::json normalizeTemplate(const nlohmann::json& raw) { return raw; }

nlohmann::json normalizeAvatar(const nlohmann::json& raw) { return raw.is_object() ? raw : nlohmann::json(); }

}  // namespace zqr::client::item_model
