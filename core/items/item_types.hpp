#pragma once
// The fixed catalogue of built-in item types, their fields, and the kinds of
// user-defined custom fields. This is the one source of these tables: the UI
// receives them through the generated items-catalogue.json.
#include <optional>
#include <span>
#include <string_view>

namespace zqr::items {

// One built-in field of a type. The flags drive masking, generation, one-time
// codes, links, layout and expiry badges.
struct FieldDef {
  std::string_view k;  // field key inside an item's `fields`
  std::string_view l;  // label
  bool secret = false;
  bool gen = false;
  bool otp = false;
  bool url = false;
  bool multi = false;
  bool expiry = false;
  bool mono = false;
};

struct ItemType {
  std::string_view key;
  std::string_view label;
  std::string_view color;  // "#RRGGBB"
  std::string_view glyph;  // icon in the glyph library
  std::span<const FieldDef> fields;
};

// All 22 types in catalogue order (the order of the "new item" grid and the sidebar).
std::span<const ItemType> itemTypes();

// The type of that key, or nullptr when the key is not in the catalogue.
const ItemType* findItemType(std::string_view key);

// The type of that key; unknown keys fall back to `note`.
const ItemType& itemType(std::string_view key);

// The type's fields; an unrecognised type has none.
std::span<const FieldDef> typeFields(std::string_view type);

// Key of the type's first `gen` field (its primary password), if any.
std::optional<std::string_view> generatedFieldKey(std::string_view type);

// The field of that key in the type's catalogue entry, or nullptr.
const FieldDef* findFieldDef(std::string_view type, std::string_view key);

struct CustomFieldKind {
  std::string_view key;
  std::string_view label;  // label in the kind selector
};

// The six kinds in selector order: text, multiline, concealed, url, otp, date.
std::span<const CustomFieldKind> customFieldKinds();

bool isCustomFieldKind(std::string_view kind);

// How a stored kind behaves: itself when known, otherwise "text".
std::string_view effectiveFieldKind(std::string_view storedKind);

// Concealed and one-time-password custom fields are secrets.
bool isSecretFieldKind(std::string_view kind);

}  // namespace zqr::items
