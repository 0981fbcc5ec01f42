#pragma once
// What the importers share: lenient reading of foreign JSON, and building the new
// items they produce.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "items/item.hpp"

namespace zqr::items::import_support {

using nlohmann::json;

// Foreign exports put numbers where text belongs; both read as text, anything else
// as empty text.
std::string lenientText(const json* v);
std::string lenientText(const json& object, std::string_view key);

// A member that is not an object (or array) reads as an empty one.
const json& objectMember(const json& object, std::string_view key);
const json& arrayMember(const json& object, std::string_view key);
const json* memberOf(const json& object, std::string_view key);

// A new unsaved item: fresh id, the importing account as editor, all times `now`.
Item newImportedItem(std::string_view type, std::string_view accountId, int64_t now);

// Sets the title, cut to its first 200 characters.
void setTitle(Item& item, std::string_view title);

// Sets a built-in field; empty values are left out.
void setField(Item& item, std::string_view key, std::string_view value);

bool hasField(const Item& item, std::string_view key);

// Text of the file as a UTF-8 decoder gives it: a leading byte-order mark dropped,
// ill-formed sequences replaced by U+FFFD.
std::string decodeUtf8File(std::string_view bytes);

bool endsWithNoCase(std::string_view s, std::string_view suffix);

}  // namespace zqr::items::import_support
