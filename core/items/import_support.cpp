/*
 * Gives the importers forgiving access to JSON written by other programs, and the few steps that
 * build an item from it. The readers answer a missing or mistyped member with empty text or a
 * shared empty container, so importers can chain lookups without checking each level. An item
 * starts in newImportedItem and is then filled through setTitle and setField.
 */
#include "items/import_support.hpp"

#include <cmath>

#include "crypto/ids.hpp"
#include "crypto/unicode_text.hpp"
#include "items/text_util.hpp"

namespace zqr::items::import_support {
namespace {

constexpr size_t kMaxTitleLength = 200;

// Static storage lets objectMember return a reference even when there is no member to refer to.
const json& emptyObject() {
  static const json value = json::object();
  return value;
}

const json& emptyArray() {
  static const json value = json::array();
  return value;
}

}  // namespace

// The pointer leads into the given object and is valid only while that object lives unchanged.
const json* memberOf(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string lenientText(const json* v) {
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Whole floats lose their fraction, so 5.0 reads as "5", while 2.5 goes on to dump. The bound
    // keeps the cast within int64_t.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
    return v->dump();
  }
  return {};
}

std::string lenientText(const json& object, std::string_view key) { return lenientText(memberOf(object, key)); }

const json& objectMember(const json& object, std::string_view key) {
  const json* v = memberOf(object, key);
  return v && v->is_object() ? *v : emptyObject();
}

const json& arrayMember(const json& object, std::string_view key) {
  const json* v = memberOf(object, key);
  return v && v->is_array() ? *v : emptyArray();
}

Item newImportedItem(std::string_view type, std::string_view accountId, int64_t now) {
  return blankItem(type, accountId, crypto::newId(now), now);
}

void setTitle(Item& item, std::string_view title) { item["title"] = text::cutCodePoints(title, kMaxTitleLength); }

void setField(Item& item, std::string_view key, std::string_view value) {
  // Returning early also leaves a value set before in place; an empty value does not clear it.
  if (value.empty()) return;
  item["fields"][std::string(key)] = value;
}

bool hasField(const Item& item, std::string_view key) { return !fieldValue(item, key).empty(); }

std::string decodeUtf8File(std::string_view bytes) {
  // A byte-order mark is well-formed UTF-8, so it has to be removed separately from the repair.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return crypto::wellFormedUtf8(bytes);
}

// The suffix must be given in lower case, because only s is folded, and only its ASCII letters.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace zqr::items::import_support
