/*
 * Builds items, repairs stored JSON into their regular shape and reads values back out of them.
 * normalizeItem owns the raw value: its helpers fix each member in place and move it into a fresh
 * object, so members it doesn't handle are dropped. The readers after it don't rely on that
 * repair; they check the JSON type at each step and treat a missing or mistyped member as empty or
 * unset. The text views they take from an item point into its strings, so the item must outlive
 * them and stay unchanged meanwhile. withPasswordHistory joins both halves, comparing two versions
 * of an item and recording the replaced password.
 */
#include "items/item.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "items/glyphs.hpp"
#include "items/item_text.hpp"
#include "items/item_types.hpp"
#include "items/password_history.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

// A member stored as JSON null still gives a pointer, so callers have to test the type as well as
// the pointer.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> numberOf(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Converting a double outside the int64_t range is undefined behaviour, so the bound sits just
    // under 2^63 (about 9.22e18). Within it the fraction is cut towards zero: 1.9 gives 1 and -1.9
    // gives -1.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(d));
  }
  return std::nullopt;
}

// Text of a stored scalar: strings as they are, numbers as written (importers and
// older clients have stored numbers where text belongs). Anything else is no text.
// Strings are moved out: normalisation owns the value it repairs.
std::optional<std::string> takeText(json* v) {
  if (!v) return std::nullopt;
  // This leaves a moved-from string behind in the object, so a member can be taken only once.
  if (v->is_string()) return std::move(v->get_ref<std::string&>());
  if (v->is_number()) return v->dump();
  return std::nullopt;
}

// Repairs one scalar in place into text; false when it cannot be text.
bool makeText(json& v) {
  if (v.is_string()) return true;
  if (!v.is_number()) return false;
  v = v.dump();
  return true;
}

// The writable twin of member, which lets the normalising helpers move text out of the raw item.
json* memberOf(json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}


// The members below are repaired in place and then moved into the result, so a
// well-formed item costs no copies.
json textArray(json* v) {
  // Numbers become text and what cannot be text is dropped, while empty strings stay: ["a", 5,
  // null, ""] gives ["a", "5", ""].
  if (!v || !v->is_array()) return json::array();
  auto& list = v->get_ref<json::array_t&>();
  std::erase_if(list, [](json& e) { return !makeText(e); });
  return std::move(*v);
}

json normalizeFields(json* v) {
  if (!v || !v->is_object()) return json::object();
  auto& fields = v->get_ref<json::object_t&>();
  for (auto it = fields.begin(); it != fields.end();) {
    // Empty values are dropped too, so a key in the result has text: {"a": 5, "b": "", "c": null}
    // leaves {"a": "5"}. erase returns the next position, hence the increment only in the other
    // branch.
    if (makeText(it->second) && !it->second.get_ref<const std::string&>().empty())
      ++it;
    else
      it = fields.erase(it);
  }
  return std::move(*v);
}

json normalizeCustom(json* v) {
  json out = json::array();
  if (!v || !v->is_array()) return out;
  for (auto& e : *v) {
    // Later entries move up when one is dropped, which matters because the "cf:" keys of
    // fieldValue address entries by position.
    if (!e.is_object()) continue;
    json cf = json::object();
    cf["label"] = takeText(memberOf(e, "label")).value_or("");
    // Unknown kinds are kept as stored (a newer client may know them) and behave as text.
    json* kind = memberOf(e, "type");
    cf["type"] = kind && kind->is_string() ? std::move(kind->get_ref<std::string&>()) : std::string("text");
    cf["value"] = takeText(memberOf(e, "value")).value_or("");
    // Written only when set, so an absent `tpl` means false.
    if (truthy(memberOf(e, "tpl"))) cf["tpl"] = true;
    out.push_back(std::move(cf));
  }
  return out;
}

json normalizeHistory(json* v) {
  json out = json::array();
  if (!v || !v->is_array()) return out;
  for (auto& e : *v) {
    auto value = takeText(memberOf(e, "v"));
    // An entry without a usable value is dropped, but one without a usable time is kept with time
    // 0.
    if (!value) continue;
    out.push_back({{"v", std::move(*value)}, {"t", numberOf(memberOf(e, "t")).value_or(0)}});
  }
  return out;
}

std::optional<json> normalizeTemplateRef(json* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const json* id = memberOf(*v, "id");
  // The id is the one required part: without a string id the whole reference is dropped, while a
  // missing name or colour becomes empty text.
  if (!id || !id->is_string()) return std::nullopt;
  json ref = {{"id", *id},
              {"name", takeText(memberOf(*v, "name")).value_or("")},
              {"color", takeText(memberOf(*v, "color")).value_or("")}};
  json* glyph = memberOf(*v, "glyph");
  // A glyph that fails the name pattern is left out, and the rest of the reference stays.
  if (glyph && glyph->is_string() && isGlyphName(glyph->get_ref<const std::string&>())) ref["glyph"] = std::move(*glyph);
  return ref;
}

}  // namespace

// Follows JavaScript truthiness: 0, NaN, "" and null are false, while an empty array or object and
// the text "false" are true.
bool truthy(const json* v) {
  if (!v) return false;
  switch (v->type()) {
    case json::value_t::boolean: return v->get<bool>();
    case json::value_t::number_integer: return v->get<int64_t>() != 0;
    case json::value_t::number_unsigned: return v->get<uint64_t>() != 0;
    case json::value_t::number_float: {
      const double d = v->get<double>();
      return d != 0 && !std::isnan(d);
    }
    case json::value_t::string: return !v->get_ref<const std::string&>().empty();
    case json::value_t::null:
    case json::value_t::discarded: return false;
    default: return true;  // objects, arrays, binary
  }
}

int64_t nowMs() {
  using namespace std::chrono;
  // This is wall-clock time, so a later call can return a smaller value after the system clock is
  // set back.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Fills in the same members normalizeItem writes for every item and leaves the optional ones
// (exactHost, sshAgent, template, icon) absent. The type is stored without being checked.
Item blankItem(std::string_view type, std::string_view editedBy, std::string_view id, int64_t now) {
  return json{{"id", id},         {"type", type},       {"title", ""},          {"fields", json::object()},
              {"urls", json::array()}, {"custom", json::array()}, {"tags", json::array()}, {"notes", ""},
              {"fav", false},     {"archived", false},  {"trashed", nullptr},   {"pwHistory", json::array()},
              {"created", now},   {"updated", now},     {"pwChanged", now},     {"editedBy", editedBy},
              {"files", json::array()}};
}

Item duplicateItem(const Item& source, std::string_view editedBy, std::string_view id, int64_t now) {
  // Normalising first guarantees that the title is a string, so the get below cannot throw on a
  // malformed source. Fields, custom fields, tags, template and icon carry over; the password
  // history and files do not.
  Item copy = normalizeItem(source);
  copy["id"] = id;
  copy["title"] = copy["title"].get<std::string>() + " (copy)";
  copy["fav"] = false;
  copy["archived"] = false;
  copy["trashed"] = nullptr;
  copy["pwHistory"] = json::array();
  copy["files"] = json::array();
  copy["created"] = now;
  copy["updated"] = now;
  copy["pwChanged"] = now;
  copy["editedBy"] = editedBy;
  return copy;
}

Item normalizeItem(json raw) {
  if (!raw.is_object()) raw = json::object();
  auto m = [&](std::string_view key) { return memberOf(raw, key); };
  json* type = m("type");
  // Has to be settled before the type string is moved out below. An item of unknown type becomes a
  // note but keeps its fields.
  const bool knownType = type && type->is_string() && findItemType(type->get_ref<const std::string&>());

  Item out = json::object();
  json* id = m("id");
  // A missing id stays empty; no new one is made here.
  out["id"] = id && id->is_string() ? std::move(id->get_ref<std::string&>()) : std::string();
  out["type"] = knownType ? std::move(type->get_ref<std::string&>()) : std::string("note");
  out["title"] = takeText(m("title")).value_or("");
  out["fields"] = normalizeFields(m("fields"));
  out["urls"] = textArray(m("urls"));
  out["custom"] = normalizeCustom(m("custom"));
  out["tags"] = textArray(m("tags"));
  out["notes"] = takeText(m("notes")).value_or("");
  out["fav"] = truthy(m("fav"));
  out["archived"] = truthy(m("archived"));
  // A stored value that is not a number, such as true, becomes null, which isTrashed reads as not
  // trashed; a stored 0 still counts as trashed.
  if (auto t = numberOf(m("trashed")))
    out["trashed"] = *t;
  else
    out["trashed"] = nullptr;
  out["pwHistory"] = normalizeHistory(m("pwHistory"));
  const int64_t created = numberOf(m("created")).value_or(0);
  out["created"] = created;
  out["updated"] = numberOf(m("updated")).value_or(0);
  const int64_t pwChanged = numberOf(m("pwChanged")).value_or(0);
  // Zero stands for an unknown time and falls back to creation: created 1000 with no pwChanged
  // gives 1000.
  out["pwChanged"] = pwChanged != 0 ? pwChanged : created;
  out["editedBy"] = takeText(m("editedBy")).value_or("");
  if (json* files = m("files"); files && files->is_array())
    out["files"] = std::move(*files);
  else
    out["files"] = json::array();
  if (truthy(m("exactHost"))) out["exactHost"] = true;
  // SSH keys the vault's agent offers, by their place in the offer order (1 first); absent: not offered.
  if (auto order = numberOf(m("sshAgent")); order && *order > 0 && out["type"] == "ssh") out["sshAgent"] = *order;
  if (auto ref = normalizeTemplateRef(m("template"))) out["template"] = std::move(*ref);
  if (json* icon = m("icon")) {
    if (auto valid = normalizeIcon(*icon)) out["icon"] = std::move(*valid);
  }
  return out;
}

// Numbers are not converted here, so a number stored where text belongs reads as empty until the
// item has been normalised.
std::string_view textMember(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// A key such as "cf:2" reads the value of the third custom field; other keys name a built-in
// field. A malformed or out-of-range index gives empty text.
std::string_view fieldValue(const Item& item, std::string_view key) {
  if (key.starts_with("cf:")) {
    const json* custom = member(item, "custom");
    std::string_view digits = key.substr(3);
    // Nine digits at most keep the index below 1,000,000,000, so the multiplication below cannot
    // overflow.
    if (!custom || !custom->is_array() || digits.empty() || digits.size() > 9) return {};
    size_t index = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return {};
      index = index * 10 + static_cast<size_t>(c - '0');
    }
    return index < custom->size() ? textMember((*custom)[index], "value") : std::string_view();
  }
  const json* fields = member(item, "fields");
  return fields ? textMember(*fields, key) : std::string_view();
}

// Which field counts as the password depends on the item's type; a type without a generated field
// gives empty text.
std::string_view primaryPassword(const Item& item) {
  auto key = generatedFieldKey(textMember(item, "type"));
  return key ? fieldValue(item, *key) : std::string_view();
}

// The built-in field comes first, then custom fields in their stored order, with repeats kept. The
// secrets are copies, so they outlive the item.
std::vector<std::string> otpSecrets(const Item& item) {
  std::vector<std::string> out;
  if (auto otp = fieldValue(item, "otp"); !otp.empty()) out.emplace_back(otp);
  if (const json* custom = member(item, "custom"); custom && custom->is_array()) {
    for (const auto& cf : *custom) {
      if (textMember(cf, "type") != "otp") continue;
      if (auto v = textMember(cf, "value"); !v.empty()) out.emplace_back(v);
    }
  }
  return out;
}

std::string_view itemTypeLabel(const Item& item) {
  // A template's name takes precedence over the type's label; an empty or missing name falls
  // through to the type.
  if (const json* ref = member(item, "template"); ref && ref->is_object()) {
    if (auto name = textMember(*ref, "name"); !name.empty()) return name;
  }
  return itemType(textMember(item, "type")).label;
}

std::string_view itemColor(const Item& item) {
  if (const json* ref = member(item, "template"); ref && ref->is_object()) {
    if (auto color = textMember(*ref, "color"); !color.empty()) return color;
  }
  return itemType(textMember(item, "type")).color;
}

bool isTrashed(const Item& item) {
  const json* t = member(item, "trashed");
  // Tests for presence only, so any value other than null counts, even 0 or false in an item that
  // was not normalised.
  return t && !t->is_null();
}

bool isArchived(const Item& item) { return truthy(member(item, "archived")); }

bool isLive(const Item& item) { return !isTrashed(item) && !isArchived(item); }

json itemOverview(const Item& item) {
  json urls = json::array();
  // The main website goes first, ahead of the additional ones; an address stored in both places
  // appears twice.
  if (auto first = fieldValue(item, "url"); !first.empty()) urls.push_back(first);
  if (const json* more = member(item, "urls"); more && more->is_array()) {
    for (const auto& u : *more)
      if (u.is_string() && !u.get_ref<const std::string&>().empty()) urls.push_back(u);
  }
  const json* tags = member(item, "tags");
  return json{{"type", itemType(textMember(item, "type")).key},
              {"title", textMember(item, "title")},
              {"subtitle", itemSubtitle(item)},
              {"urls", std::move(urls)},
              {"tags", tags && tags->is_array() ? *tags : json::array()},
              {"fav", truthy(member(item, "fav"))},
              {"archived", truthy(member(item, "archived"))}};
}

// Gives back `next` unchanged when there is no earlier version, its type has no generated field,
// or the old password was empty or is the same. Clearing a password counts as a change, so the old
// one is still recorded.
Item withPasswordHistory(const Item* previous, Item next, int64_t now) {
  if (!previous) return next;
  auto key = generatedFieldKey(textMember(next, "type"));
  if (!key) return next;
  const std::string_view before = fieldValue(*previous, *key);
  if (before.empty() || before == fieldValue(next, *key)) return next;
  const json* stored = member(*previous, "pwHistory");
  // normalizeHistory moves strings out of what it is given, so it works on a copy and `previous`
  // stays intact.
  json copy = stored ? *stored : json();
  json history = normalizeHistory(&copy);
  // The time is when the password was replaced, not when it was set: going from "a" to "b" at 500
  // appends "a" with 500. The list is built from the previous item, so any history `next` brought
  // along is overwritten.
  history.push_back({{"v", before}, {"t", now}});
  next["pwHistory"] = keepLastHistoryEntries(std::move(history));
  next["pwChanged"] = now;
  return next;
}

}  // namespace zqr::items
