#pragma once
// The item record and the pure operations on it. An item is a JSON object
// (what the client encrypts as an item's details); `normalizeItem` turns whatever was
// decrypted into a well-formed one, and every accessor here tolerates items
// that were never normalised.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqr::items {

using Item = nlohmann::json;

// Milliseconds since 1970, the unit of every time inside items.
int64_t nowMs();

// A fresh item: empty texts and lists, not a favourite, not archived or deleted,
// and `created`, `updated` and `pwChanged` all `now`.
Item blankItem(std::string_view type, std::string_view editedBy, std::string_view id, int64_t now);

// The editor's Duplicate: a deep copy under a new id, titled "{title} (copy)", not favourite,
// archived or deleted, without password history or attachments (the editor copies those files
// itself), stamped now by `editedBy`.
Item duplicateItem(const Item& source, std::string_view editedBy, std::string_view id, int64_t now);

// Repairs any decrypted JSON value into a well-formed item. Never throws: unknown
// types become "note", missing or mistyped members take their defaults, invalid
// icons and template references are dropped, unknown members are removed.
Item normalizeItem(nlohmann::json raw);

// JavaScript truthiness, which stored flags and other programs' exports were written with.
// An absent member is false.
bool truthy(const nlohmann::json* v);

// A string member, or empty text when absent or not a string.
std::string_view textMember(const nlohmann::json& object, std::string_view key);

// `fields[key]`, or for "cf:N" the value of custom field N; empty when absent.
std::string_view fieldValue(const Item& item, std::string_view key);

// The value of the type's generated field (its password), or empty text.
std::string_view primaryPassword(const Item& item);

// `fields.otp`, then every custom field of kind otp, non-empty ones only.
std::vector<std::string> otpSecrets(const Item& item);

// The template's name when the item has a non-empty one, else the type's label.
std::string_view itemTypeLabel(const Item& item);

// The template's colour when non-empty, else the type's colour.
std::string_view itemColor(const Item& item);

bool isTrashed(const Item& item);   // `trashed` holds a time
bool isArchived(const Item& item);  // `archived` set (deleted items may be archived too)
bool isLive(const Item& item);      // neither deleted nor archived

// The reduced record stored beside the details:
// {type, title, subtitle, urls, tags, fav, archived}.
nlohmann::json itemOverview(const Item& item);

// The password-history rule applied on save: when the generated field had a
// non-empty value in `previous` and it changed, `next` gets previous's history plus
// that value (last 20 kept) and `pwChanged` = now. Otherwise `next` is returned as is.
Item withPasswordHistory(const Item* previous, Item next, int64_t now);

}  // namespace zqr::items
