// Parsing secret references and finding the field they name among the held items.
#include "secret_reference.hpp"

#include <vector>

#include "items/item.hpp"
#include "items/item_types.hpp"

namespace zqr::cli {
namespace {

constexpr std::string_view kScheme = "zqr://";

// Gives 0 to 15, or -1 for a character that is no hex digit, which decodePart turns into an error.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns percent-encoded bytes back into plain ones, so "a%2Fb" becomes "a/b". The whole reference
// is passed along only for the error message.
std::string decodePart(std::string_view part, std::string_view whole) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    // Two characters must follow the percent sign. In "%4" i + 2 is 2 and the size is 2, so it is
    // refused; "%41" has size 3 and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= part.size()) throw UserError("Bad percent-encoding in " + std::string(whole));
    const int a = hexDigit(part[i + 1]), b = hexDigit(part[i + 2]);
    if (a < 0 || b < 0) throw UserError("Bad percent-encoding in " + std::string(whole));
    out += static_cast<char>(a * 16 + b);
    // Skips the two digits; the loop's own step moves past the percent sign.
    i += 2;
  }
  return out;
}

// Changes ASCII letters only and leaves other bytes alone, so accented letters still have to match
// in case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool sameLabel(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string named(std::string_view name) { return "“" + std::string(name) + "”"; }

}  // namespace

// substr shortens to what is there, so a text shorter than the scheme compares unequal instead of
// throwing. The scheme is matched in lower case only.
bool isSecretReference(std::string_view text) { return text.substr(0, kScheme.size()) == kScheme; }

SecretReference parseReference(std::string_view text) {
  if (!isSecretReference(text))
    throw UserError("Not a secret reference: " + std::string(text) + " (expected zqr://VAULT/ITEM/FIELD)");
  std::vector<std::string> parts;
  std::string_view rest = text.substr(kScheme.size());
  for (;;) {
    const auto slash = rest.find('/');
    // Splitting comes before decoding, so an encoded slash stays inside its name instead of
    // starting a new part. At the last part slash is npos and substr takes all that is left.
    parts.push_back(decodePart(rest.substr(0, slash), text));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  bool blank = false;
  for (const auto& p : parts) blank = blank || p.empty();
  if ((parts.size() != 3 && parts.size() != 4) || blank)
    throw UserError("Not a secret reference: " + std::string(text) +
                    " (expected zqr://VAULT/ITEM/FIELD or zqr://VAULT/ITEM/SECTION/FIELD)");
  SecretReference ref;
  ref.text = std::string(text);
  ref.vault = parts[0];
  ref.item = parts[1];
  // Stays empty for three parts. As a blank section was refused above, resolveReference can take
  // an empty section to mean that none was given.
  if (parts.size() == 4) ref.section = parts[2];
  ref.field = parts.back();
  return ref;
}

std::string resolveReference(const SecretReference& ref, const std::map<std::string, client::Vault>& vaults,
                             const std::unordered_map<std::string, client::ItemEntry>& items) {
  // The vault: its id, else the one vault of that name.
  const client::Vault* vault = nullptr;
  if (auto it = vaults.find(ref.vault); it != vaults.end()) {
    vault = &it->second;
  } else {
    for (const auto& [id, v] : vaults) {
      if (v.name != ref.vault) continue;
      // The search goes on after a match so that a second vault of the same name is noticed,
      // instead of one being chosen by its place in the map.
      if (vault) throw UserError("two vaults match " + named(ref.vault) + "; use the vault id in " + ref.text);
      vault = &v;
    }
  }
  if (!vault) throw UserError("no such vault: " + named(ref.vault) + " in " + ref.text);

  // The item in that vault: its id, else the one item of that title. Trashed items don't count.
  const client::ItemEntry* item = nullptr;
  // Ids get a full pass of their own before titles, because the map has no fixed order and a title
  // equal to another item's id could otherwise win. An id from a different vault does not count.
  for (const auto& [id, entry] : items) {
    if (entry.vaultId != vault->id || items::isTrashed(entry.item)) continue;
    if (id == ref.item) {
      item = &entry;
      break;
    }
  }
  if (!item) {
    for (const auto& [id, entry] : items) {
      if (entry.vaultId != vault->id || items::isTrashed(entry.item)) continue;
      if (items::textMember(entry.item, "title") != ref.item) continue;
      // Only items in this vault and out of the trash get this far, so the same title elsewhere
      // causes no conflict.
      if (item) throw UserError("two items match " + named(ref.item) + "; use the item id in " + ref.text);
      item = &entry;
    }
  }
  if (!item) throw UserError("no such item: " + named(ref.item) + " in " + ref.text);

  // The field. Without a section: a field of the item's type (by key, or by its label ignoring
  // case), then "notes", then a custom field by label. With one: the custom field labelled
  // "SECTION: FIELD", the way sections are written in custom labels.
  const auto& it = item->item;
  if (ref.section.empty()) {
    const auto type = items::textMember(it, "type");
    // The first matching field of the type is returned even when its value is empty, so a custom
    // field with the same label is not consulted. Keys must match exactly, labels in any case.
    for (const auto& def : items::typeFields(type))
      if (def.k == ref.field || sameLabel(def.l, ref.field)) return std::string(items::fieldValue(it, def.k));
    if (sameLabel(ref.field, "notes")) return std::string(items::textMember(it, "notes"));
  }
  // Section "Server" and field "port" look for the label "Server: port", again ignoring case.
  const std::string wanted = ref.section.empty() ? ref.field : ref.section + ": " + ref.field;
  const nlohmann::json* found = nullptr;
  // An item whose custom member is missing or not an array is treated as having no custom fields,
  // which leads to the "no such field" error.
  if (auto custom = it.find("custom"); custom != it.end() && custom->is_array()) {
    for (const auto& cf : *custom) {
      if (!cf.is_object() || !sameLabel(items::textMember(cf, "label"), wanted)) continue;
      // Labels that differ only in case, such as "PIN" and "pin", count as two matches and are
      // refused.
      if (found) throw UserError("two fields match " + named(wanted) + " in " + ref.text);
      found = &cf;
    }
  }
  if (!found) throw UserError("no such field: " + named(wanted) + " in " + ref.text);
  return std::string(items::textMember(*found, "value"));
}

}  // namespace zqr::cli
