/*
 * Merges two edited versions of an item against the version both started from. Each version is
 * flattened to a map of texts, so that members of different JSON types compare as plain strings;
 * every key is then decided on its own, and the result is rebuilt on top of a copy of theirs. When
 * both sides changed a key differently, mine wins and the key is reported as a conflict. Password
 * histories are combined instead of chosen between, and attachment lists have their own function
 * driven by added and removed ids.
 */
#include "items/merge.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "items/item_types.hpp"
#include "items/password_history.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using Flat = std::map<std::string, std::string, std::less<>>;

// These names must match what flatten writes: keyOrder takes other keys from the maps only if they
// start with "f.". A new member needs an entry here, one in flatten and a line in
// mergeItemVersions that writes it back.
constexpr std::string_view kFixedKeys[] = {"title", "notes", "tags", "urls", "custom",
                                           "fav",   "archived", "trashed", "icon"};

const json* member(const Item& item, std::string_view key) {
  if (!item.is_object()) return nullptr;
  auto it = item.find(key);
  return it == item.end() ? nullptr : &*it;
}

// The list is compared as one text, so different tags added on both sides are a conflict, not a
// union. An absent list equals an empty one.
std::string arrayText(const Item& item, std::string_view key) {
  const json* v = member(item, key);
  return v && v->is_array() ? v->dump() : std::string("[]");
}

// Anything but the boolean true counts as "false", so an absent flag and a false one don't look
// like a change.
std::string flagText(const Item& item, std::string_view key) {
  const json* v = member(item, key);
  return v && v->is_boolean() && v->get<bool>() ? "true" : "false";
}

// Every compared member of an item as text; fields under "f.<key>".
Flat flatten(const Item& item) {
  Flat flat;
  flat["title"] = textMember(item, "title");
  flat["notes"] = textMember(item, "notes");
  flat["tags"] = arrayText(item, "tags");
  flat["urls"] = arrayText(item, "urls");
  flat["custom"] = arrayText(item, "custom");
  flat["fav"] = flagText(item, "fav");
  flat["archived"] = flagText(item, "archived");
  const json* trashed = member(item, "trashed");
  flat["trashed"] = trashed && trashed->is_number() ? trashed->dump() : std::string();
  const json* icon = member(item, "icon");
  flat["icon"] = icon && icon->is_object() ? icon->dump() : std::string();
  if (const json* fields = member(item, "fields"); fields && fields->is_object()) {
    // Empty fields are left out, so clearing a field and removing it compare as the same change.
    for (auto it = fields->begin(); it != fields->end(); ++it)
      if (it->is_string() && !it->get_ref<const std::string&>().empty())
        flat["f." + it.key()] = it->get<std::string>();
  }
  return flat;
}

// Nothing stands for a key that is not in the map, which lets the merge treat a removed field as a
// value of its own.
std::optional<std::string> lookup(const Flat& flat, const std::string& key) {
  auto it = flat.find(key);
  return it == flat.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Fixed members first, then field keys: the type's own fields in form order,
// then any others as they appear in base, mine and theirs.
std::vector<std::string> keyOrder(const Item& theirs, const Flat& b, const Flat& m, const Flat& t) {
  // This order is the order in which conflicts are reported; the merged map sorts its keys itself.
  std::vector<std::string> keys(std::begin(kFixedKeys), std::end(kFixedKeys));
  auto addKey = [&](const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (const auto& def : typeFields(textMember(theirs, "type"))) {
    std::string key = "f." + std::string(def.k);
    if (b.contains(key) || m.contains(key) || t.contains(key)) addKey(key);
  }
  for (const Flat* flat : {&b, &m, &t})
    for (const auto& [key, value] : *flat)
      if (key.starts_with("f.")) addKey(key);
  return keys;
}

// Parsing runs without exceptions: text that is not valid JSON gives a discarded value, which is
// no array and so becomes an empty list.
json parsedArray(const std::optional<std::string>& text) {
  if (!text) return json::array();
  json v = json::parse(*text, nullptr, false);
  return v.is_array() ? v : json::array();
}

// A missing or mistyped time counts as 0, so it loses to a real one in the maximum taken later.
int64_t timeOf(const Item& item, std::string_view key) {
  const json* v = member(item, key);
  return v && v->is_number() ? v->get<int64_t>() : 0;
}

json historyOf(const Item& item) {
  const json* v = member(item, "pwHistory");
  return v && v->is_array() ? *v : json::array();
}

}  // namespace

MergeResult mergeItemVersions(const Item& base, const Item& mine, const Item& theirs) {
  const Flat b = flatten(base), m = flatten(mine), t = flatten(theirs);
  MergeResult result;
  Flat merged;
  for (const auto& key : keyOrder(theirs, b, m, t)) {
    const auto bv = lookup(b, key), mv = lookup(m, key), tv = lookup(t, key);
    std::optional<std::string> pick;
    // With base "a": mine "a" and theirs "c" give "c"; mine "b" and theirs "a" give "b"; mine "b"
    // and theirs "c" give "b" and a conflict. The same edit on both sides is no conflict.
    if (mv == tv) {
      pick = mv;
    } else if (mv == bv) {
      pick = tv;  // only the other device changed it
    } else {
      pick = mv;
      if (tv != bv) result.conflicts.push_back(key.starts_with("f.") ? key.substr(2) : key);
    }
    // A field removed by the winning side has no pick and stays out of the map, so the removal
    // survives the merge.
    if (pick) merged[key] = std::move(*pick);
  }

  // Members that are not compared, such as the type, keep their value from theirs.
  Item out = theirs.is_object() ? theirs : json::object();
  out["title"] = lookup(merged, "title").value_or("");
  out["notes"] = lookup(merged, "notes").value_or("");
  out["tags"] = parsedArray(lookup(merged, "tags"));
  out["urls"] = parsedArray(lookup(merged, "urls"));
  out["custom"] = parsedArray(lookup(merged, "custom"));
  out["fav"] = lookup(merged, "fav") == "true";
  out["archived"] = lookup(merged, "archived") == "true";
  const std::string trashed = lookup(merged, "trashed").value_or("");
  // Empty text does not parse as a number, so an item that is not deleted gets null here.
  if (json v = json::parse(trashed, nullptr, false); !trashed.empty() && v.is_number())
    out["trashed"] = v;
  else
    out["trashed"] = nullptr;
  // Built anew instead of edited in place; otherwise a field that mine removed would remain from
  // the copy of theirs.
  json fields = json::object();
  for (const auto& [key, value] : merged)
    if (key.starts_with("f.") && !value.empty()) fields[key.substr(2)] = value;
  out["fields"] = std::move(fields);
  // Without a valid icon the member is erased, not set to null, since the copy may still hold the
  // icon from theirs.
  const std::string icon = lookup(merged, "icon").value_or("");
  if (json v = json::parse(icon, nullptr, false); !icon.empty() && v.is_object())
    out["icon"] = v;
  else
    out.erase("icon");
  // Both histories can hold the entries from before the versions parted, so the joined list may
  // contain duplicates when it goes to mergePasswordHistory.
  json history = historyOf(theirs);
  for (const auto& e : historyOf(mine)) history.push_back(e);
  out["pwHistory"] = mergePasswordHistory(history);
  out["pwChanged"] = std::max(timeOf(mine, "pwChanged"), timeOf(theirs, "pwChanged"));
  result.merged = std::move(out);
  return result;
}

// With theirs a and b, mine a and c, c added and b removed, the result is a and c. A file that
// only mine lists and that is not in added is left out, so a deletion made in theirs holds.
json filesAfterMerge(const json& theirs, const json& mine, const std::vector<std::string>& added,
                     const std::vector<std::string>& removed) {
  auto idOf = [](const json& f) { return f.is_object() ? f.value("id", std::string()) : std::string(); };
  auto listed = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  json out = json::array();
  // Remembers the ids taken from theirs, so that an added file already present there is not listed
  // twice.
  std::vector<std::string> kept;
  if (theirs.is_array())
    for (const auto& f : theirs)
      if (!listed(removed, idOf(f))) {
        kept.push_back(idOf(f));
        out.push_back(f);
      }
  if (mine.is_array())
    for (const auto& f : mine)
      if (listed(added, idOf(f)) && !listed(kept, idOf(f))) out.push_back(f);
  return out;
}

}  // namespace zqr::items
