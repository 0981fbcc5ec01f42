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
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(d));
  }
  return std::nullopt;
}

// Text of a stored scalar: strings as they are, numbers as written (importers and
// older clients have stored numbers where text belongs). Anything else is no text.
std::optional<std::string> textOf(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return std::nullopt;
}

// The web client's truthiness, which stored flags were written with.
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

json textArray(const json* v) {
  json out = json::array();
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v)
    if (auto t = textOf(&e)) out.push_back(std::move(*t));
  return out;
}

json normalizeFields(const json* v) {
  json out = json::object();
  if (!v || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    auto t = textOf(&it.value());
    if (t && !t->empty()) out[it.key()] = std::move(*t);
  }
  return out;
}

json normalizeCustom(const json* v) {
  json out = json::array();
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (!e.is_object()) continue;
    json cf = json::object();
    cf["label"] = textOf(member(e, "label")).value_or("");
    // Unknown kinds are kept as stored (a newer client may know them) and behave as text.
    const json* kind = member(e, "type");
    cf["type"] = kind && kind->is_string() ? kind->get<std::string>() : std::string("text");
    cf["value"] = textOf(member(e, "value")).value_or("");
    if (truthy(member(e, "tpl"))) cf["tpl"] = true;
    out.push_back(std::move(cf));
  }
  return out;
}

json normalizeHistory(const json* v) {
  json out = json::array();
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    auto value = textOf(member(e, "v"));
    if (!value) continue;
    out.push_back({{"v", std::move(*value)}, {"t", numberOf(member(e, "t")).value_or(0)}});
  }
  return out;
}

std::optional<json> normalizeTemplateRef(const json* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const json* id = member(*v, "id");
  if (!id || !id->is_string()) return std::nullopt;
  json ref = {{"id", *id},
              {"name", textOf(member(*v, "name")).value_or("")},
              {"color", textOf(member(*v, "color")).value_or("")}};
  const json* glyph = member(*v, "glyph");
  if (glyph && glyph->is_string() && isGlyphName(glyph->get_ref<const std::string&>())) ref["glyph"] = *glyph;
  return ref;
}

}  // namespace

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Item blankItem(std::string_view type, std::string_view editedBy, std::string_view id, int64_t now) {
  return json{{"id", id},         {"type", type},       {"title", ""},          {"fields", json::object()},
              {"urls", json::array()}, {"custom", json::array()}, {"tags", json::array()}, {"notes", ""},
              {"fav", false},     {"archived", false},  {"trashed", nullptr},   {"pwHistory", json::array()},
              {"created", now},   {"updated", now},     {"pwChanged", now},     {"editedBy", editedBy},
              {"files", json::array()}};
}

Item normalizeItem(json raw) {
  if (!raw.is_object()) raw = json::object();
  const json* type = member(raw, "type");
  const bool knownType = type && type->is_string() && findItemType(type->get_ref<const std::string&>());

  Item out = json::object();
  const json* id = member(raw, "id");
  out["id"] = id && id->is_string() ? id->get<std::string>() : std::string();
  out["type"] = knownType ? type->get<std::string>() : std::string("note");
  out["title"] = textOf(member(raw, "title")).value_or("");
  out["fields"] = normalizeFields(member(raw, "fields"));
  out["urls"] = textArray(member(raw, "urls"));
  out["custom"] = normalizeCustom(member(raw, "custom"));
  out["tags"] = textArray(member(raw, "tags"));
  out["notes"] = textOf(member(raw, "notes")).value_or("");
  out["fav"] = truthy(member(raw, "fav"));
  out["archived"] = truthy(member(raw, "archived"));
  if (auto t = numberOf(member(raw, "trashed")))
    out["trashed"] = *t;
  else
    out["trashed"] = nullptr;
  out["pwHistory"] = normalizeHistory(member(raw, "pwHistory"));
  const int64_t created = numberOf(member(raw, "created")).value_or(0);
  out["created"] = created;
  out["updated"] = numberOf(member(raw, "updated")).value_or(0);
  const int64_t pwChanged = numberOf(member(raw, "pwChanged")).value_or(0);
  out["pwChanged"] = pwChanged != 0 ? pwChanged : created;
  out["editedBy"] = textOf(member(raw, "editedBy")).value_or("");
  if (json* files = raw.contains("files") ? &raw["files"] : nullptr; files && files->is_array())
    out["files"] = std::move(*files);
  else
    out["files"] = json::array();
  if (truthy(member(raw, "exactHost"))) out["exactHost"] = true;
  if (auto ref = normalizeTemplateRef(member(raw, "template"))) out["template"] = std::move(*ref);
  if (auto icon = normalizeIcon(raw.contains("icon") ? raw["icon"] : json())) out["icon"] = std::move(*icon);
  return out;
}

std::string_view textMember(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

std::string_view fieldValue(const Item& item, std::string_view key) {
  if (key.starts_with("cf:")) {
    const json* custom = member(item, "custom");
    std::string_view digits = key.substr(3);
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

std::string_view primaryPassword(const Item& item) {
  auto key = generatedFieldKey(textMember(item, "type"));
  return key ? fieldValue(item, *key) : std::string_view();
}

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
  return t && !t->is_null();
}

bool isArchived(const Item& item) { return truthy(member(item, "archived")); }

bool isLive(const Item& item) { return !isTrashed(item) && !isArchived(item); }

json itemOverview(const Item& item) {
  json urls = json::array();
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

Item withPasswordHistory(const Item* previous, Item next, int64_t now) {
  if (!previous) return next;
  auto key = generatedFieldKey(textMember(next, "type"));
  if (!key) return next;
  const std::string_view before = fieldValue(*previous, *key);
  if (before.empty() || before == fieldValue(next, *key)) return next;
  json history = normalizeHistory(member(*previous, "pwHistory"));
  history.push_back({{"v", before}, {"t", now}});
  next["pwHistory"] = keepLastHistoryEntries(std::move(history));
  next["pwChanged"] = now;
  return next;
}

}  // namespace zqr::items
