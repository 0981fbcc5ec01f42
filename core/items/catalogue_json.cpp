/*
 * Copies the item type, custom field, glyph and generator tables into one JSON object. The lists
 * are built first and then moved into the returned document, next to the defaults and generator
 * constants. Table order is kept throughout.
 */
#include "items/catalogue_json.hpp"

#include "items/generator.hpp"
#include "items/glyphs.hpp"
#include "items/item_types.hpp"
#include "items/templates.hpp"
#include "items/wordlist.hpp"

namespace zqr::items {

nlohmann::json itemsCatalogueJson() {
  using nlohmann::json;
  // Started as an explicit array, so an empty table is written as [] and not as null.
  json types = json::array();
  for (const auto& t : itemTypes()) {
    json fields = json::array();
    for (const auto& f : t.fields)
      fields.push_back({{"k", f.k},         {"l", f.l},           {"secret", f.secret}, {"gen", f.gen},
                        {"otp", f.otp},     {"url", f.url},       {"multi", f.multi},   {"expiry", f.expiry},
                        {"mono", f.mono}});
    types.push_back({{"key", t.key}, {"label", t.label}, {"color", t.color}, {"glyph", t.glyph},
                     {"fields", std::move(fields)}});
  }
  json kinds = json::array();
  for (const auto& k : customFieldKinds()) kinds.push_back({{"key", k.key}, {"label", k.label}});
  json glyphs = json::array();
  for (const auto& g : glyphLibrary()) glyphs.push_back({{"name", g.name}, {"label", g.label}, {"group", g.group}});
  json groups = json::array();
  for (auto g : glyphGroups()) groups.push_back(g);

  // Braces holding pairs that start with a string become a JSON object. The fallback names and the
  // word count are literals here, so a change to the type table, glyph library or word list does
  // not reach them.
  return {
      {"types", std::move(types)},
      {"fallbackType", "note"},
      {"customFieldKinds", std::move(kinds)},
      {"glyphs", std::move(glyphs)},
      {"glyphGroups", std::move(groups)},
      {"fallbackGlyph", "app"},
      {"templateDefaults", {{"color", kDefaultTemplateColor}, {"glyph", kDefaultTemplateGlyph}}},
      {"generator",
       {{"sets",
         {{"lower", kLowerSet},
          {"lowerSimilar", kLowerSimilar},
          {"upper", kUpperSet},
          {"upperSimilar", kUpperSimilar},
          {"digits", kDigitSet},
          {"digitsAll", kDigitSetAll},
          {"symbols", kSymbolSet}}},
        {"coverageTries", kCoverageTries},
        {"wordCount", 7776},
        {"wordlistAttribution", kWordlistAttribution}}},
  };
}

}  // namespace zqr::items
