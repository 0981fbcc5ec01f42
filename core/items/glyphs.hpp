#pragma once
// The glyph library (names, labels and picker groups), item icons and avatars.
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace zqr::items {

struct Glyph {
  std::string_view name;   // matches ^[a-z0-9-]{1,32}$
  std::string_view label;  // shown in the picker
  std::string_view group;  // picker group
};

// The 63 glyphs, grouped, in picker order.
std::span<const Glyph> glyphLibrary();

// The seven groups in picker order.
std::span<const std::string_view> glyphGroups();

bool isGlyphName(std::string_view name);           // the name pattern only
bool isLibraryGlyph(std::string_view name);         // one of the 63
std::string_view drawnGlyph(std::string_view name);  // itself, or "app" when unknown

bool isHexColor(std::string_view color);  // "#" and six hexadecimal digits

// True for an object whose `glyph` is a glyph name and whose `color` is a hex colour.
bool isGlyphIcon(const nlohmann::json& value);

// {glyph, color} of a valid icon, or nothing.
std::optional<nlohmann::json> normalizeIcon(const nlohmann::json& value);

// {image} for an acceptable data: image, else {glyph, color} for a valid icon when
// there is no `image` string at all, else nothing.
std::optional<nlohmann::json> normalizeAvatar(const nlohmann::json& value);

}  // namespace zqr::items
