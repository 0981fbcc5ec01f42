#pragma once
// The user's own item templates (kept in the encrypted preferences) and items
// made from them.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "items/item.hpp"

namespace zqr::items {

inline constexpr std::string_view kDefaultTemplateColor = "#0F766E";
inline constexpr std::string_view kDefaultTemplateGlyph = "app";  // the template editor's default

// {id, name, color, glyph?, fields: [{label, type}]} with every rule applied, or
// nothing when the stored value has no string `id`.
std::optional<nlohmann::json> normalizeTemplate(const nlohmann::json& stored);

// The stored `templates` list normalised; entries without a string id are dropped.
nlohmann::json normalizeTemplates(const nlohmann::json& stored);

// The template as the template editor stores it: name and field labels trimmed, fields whose
// label is empty left out, then normalised; nothing when it has no string `id`.
std::optional<nlohmann::json> templateForSaving(const nlohmann::json& tpl);

// Whether a template of `templates` other than `exceptId` has the same trimmed name, ignoring case.
bool templateNameTaken(const nlohmann::json& templates, std::string_view name, std::string_view exceptId);

// A custom item carrying the template's reference and one empty template field per
// template field, in template order. Later edits of the template leave it unchanged.
Item itemFromTemplate(const nlohmann::json& tpl, std::string_view editedBy, std::string_view id, int64_t now);

}  // namespace zqr::items
