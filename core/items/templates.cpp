/*
 * Cleans stored templates, prepares edited ones for saving and builds items from them.
 * normalizeTemplate is the single place where the shape rules live: the list reader, the save path
 * and itemFromTemplate all go through it. It repairs bad members with defaults or cuts them, and
 * rejects a template only for lacking a string id.
 */
#include "items/templates.hpp"

#include <string>

#include "items/glyphs.hpp"
#include "items/item_types.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {
using nlohmann::json;

std::string cut(std::string_view s, size_t n) { return std::string(text::cutCodePoints(s, n)); }
}  // namespace

std::optional<json> normalizeTemplate(const json& stored) {
  if (!stored.is_object()) return std::nullopt;
  auto id = stored.find("id");
  if (id == stored.end() || !id->is_string()) return std::nullopt;
  json out = {{"id", *id}, {"name", cut(textMember(stored, "name"), 60)}};
  const std::string_view color = textMember(stored, "color");
  out["color"] = isHexColor(color) ? color : kDefaultTemplateColor;
  // An unknown glyph is left out rather than replaced, so readers must check that the member
  // exists.
  if (const auto glyph = textMember(stored, "glyph"); isGlyphName(glyph)) out["glyph"] = glyph;
  // Set even when the stored list is missing or not an array, because itemFromTemplate reads
  // "fields" without checking for it.
  json fields = json::array();
  if (auto list = stored.find("fields"); list != stored.end() && list->is_array()) {
    for (const auto& f : *list) {
      if (!f.is_object()) continue;
      const std::string_view kind = textMember(f, "type");
      fields.push_back({{"label", cut(textMember(f, "label"), 80)},
                        {"type", isCustomFieldKind(kind) ? kind : std::string_view("text")}});
    }
  }
  out["fields"] = std::move(fields);
  return out;
}

json normalizeTemplates(const json& stored) {
  json out = json::array();
  if (!stored.is_array()) return out;
  for (const auto& t : stored)
    if (auto n = normalizeTemplate(t)) out.push_back(std::move(*n));
  return out;
}

std::optional<json> templateForSaving(const json& tpl) {
  if (!tpl.is_object()) return std::nullopt;
  json trimmed = tpl;
  // Trimming comes before normalizeTemplate cuts the name to 60 code points, so leading spaces do
  // not use up that length.
  trimmed["name"] = std::string(text::trim(textMember(tpl, "name")));
  json fields = json::array();
  if (auto list = tpl.find("fields"); list != tpl.end() && list->is_array()) {
    for (const auto& f : *list) {
      if (!f.is_object()) continue;
      const auto label = text::trim(textMember(f, "label"));
      if (label.empty()) continue;
      // The kind is copied unchecked; normalizeTemplate turns one that isCustomFieldKind does not
      // accept into "text".
      fields.push_back({{"label", std::string(label)}, {"type", f.value("type", json("text"))}});
    }
  }
  trimmed["fields"] = std::move(fields);
  return normalizeTemplate(trimmed);
}

bool templateNameTaken(const json& templates, std::string_view name, std::string_view exceptId) {
  if (!templates.is_array()) return false;
  const std::string wanted = text::toLower(text::trim(name));
  for (const auto& t : templates) {
    // Skipping exceptId lets a template that is being edited keep its own name instead of
    // colliding with itself.
    if (!t.is_object() || textMember(t, "id") == exceptId) continue;
    if (text::toLower(text::trim(textMember(t, "name"))) == wanted) return true;
  }
  return false;
}

Item itemFromTemplate(const json& tpl, std::string_view editedBy, std::string_view id, int64_t now) {
  Item item = blankItem("custom", editedBy, id, now);
  const json normalized = normalizeTemplate(tpl).value_or(json::object());
  // Without a string id the result is a plain blank custom item. The return is needed because
  // normalized is const, and nlohmann's const operator[] requires the key to exist.
  if (!normalized.contains("id")) return item;
  json ref = {{"id", normalized["id"]}, {"name", normalized["name"]}, {"color", normalized["color"]}};
  if (normalized.contains("glyph")) ref["glyph"] = normalized["glyph"];
  item["template"] = std::move(ref);
  for (const auto& f : normalized["fields"])
    item["custom"].push_back({{"label", f["label"]}, {"type", f["type"]}, {"value", ""}, {"tpl", true}});
  return item;
}

}  // namespace zqr::items
