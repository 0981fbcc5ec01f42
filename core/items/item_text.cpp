/*
 * Derives an item's display and search texts without changing the item. The subtitle is chosen by
 * the type's catalogue key, with separate helpers for cards, custom items and note lines, and its
 * rules prefer the first non-empty candidate. The search text builds on that: title and subtitle
 * come first, then fields, addresses, custom fields, tags and notes, with secret fields filtered
 * out, and the whole is lower-cased at the end. The two initials functions share one helper that
 * cuts and upper-cases a leading code point.
 */
#include "items/item_text.hpp"

#include <vector>

#include "items/item_types.hpp"
#include "items/text_util.hpp"
#include "items/unicode_services.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

// A line of notes without the notes' markup: heading marks and list bullets at its start, bold,
// italic and code marks, and links reduced to their labels, so a list shows "Router" for "# Router".
std::string plainNoteLine(std::string_view line) {
  // Indentation goes first, because the mark tests below look at the start of the line.
  std::size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  line.remove_prefix(start);
  std::size_t hashes = 0;
  while (hashes < line.size() && hashes < 3 && line[hashes] == '#') ++hashes;
  // A mark counts only with a space after it, so "#tag" and "-5" stay whole. Four or more hashes
  // also stay, since counting stops at three and the next character is then not a space.
  if (hashes > 0 && hashes < line.size() && line[hashes] == ' ') line.remove_prefix(hashes + 1);
  else if (line.size() > 1 && (line[0] == '-' || line[0] == '*') && line[1] == ' ') line.remove_prefix(2);
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '[') {
      const auto close = line.find("](", i);
      const auto end = close == std::string_view::npos ? close : line.find(')', close);
      if (end != std::string_view::npos) {
        out += plainNoteLine(line.substr(i + 1, close - i - 1));
        i = end;
        continue;
      }
    }
    // A star with a space on both sides is text ("2 * 3"); any other is emphasis.
    const bool spaced = (i == 0 || line[i - 1] == ' ') && (i + 1 == line.size() || line[i + 1] == ' ');
    if (c == '`' || (c == '*' && !spaced)) continue;
    out += c;
  }
  return out;
}

// The order of the candidates is the order of preference.
std::string firstOf(std::initializer_list<std::string_view> candidates) {
  for (auto c : candidates)
    if (!c.empty()) return std::string(c);
  return {};
}

// The separator goes in only between parts that are present, so a lone last name has no leading
// space.
std::string joinPresent(std::initializer_list<std::string_view> parts, std::string_view sep) {
  std::string out;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Brand "Visa" with number "4111 1111 1111 1234" gives "Visa", four bullets and "1234". Without a
// number only the brand or "Card" remains.
std::string cardSubtitle(const Item& item) {
  std::string out(fieldValue(item, "brand"));
  if (out.empty()) out = "Card";
  const std::string_view number = fieldValue(item, "number");
  if (!number.empty()) {
    // Spaces and dashes are dropped before the last four are taken, so that grouping doesn't count
    // towards them.
    std::string digits;
    for (char c : number)
      if (c >= '0' && c <= '9') digits += c;
    out += " \u2022\u2022\u2022\u2022 ";
    out += digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
  }
  return out;
}

// The result points into the item, so it is usable only while the item lives unchanged. Null
// covers an absent member, a wrong type and an item that is not an object.
const json* arrayMember(const Item& item, const char* key) {
  if (!item.is_object()) return nullptr;
  auto it = item.find(key);
  return it != item.end() && it->is_array() ? &*it : nullptr;
}

// Takes the first template field that has a value and may be shown; concealed and
// one-time-password kinds are passed over. When there is none, the template's name stands in, or
// empty text.
std::string customSubtitle(const Item& item) {
  if (const json* custom = arrayMember(item, "custom")) {
    for (const auto& cf : *custom) {
      if (!cf.is_object()) continue;
      const auto tpl = cf.find("tpl");
      // Only the JSON boolean true passes; a stored 1 or "true" does not equal it.
      if (tpl == cf.end() || *tpl != true) continue;
      const auto kind = effectiveFieldKind(textMember(cf, "type"));
      const auto value = textMember(cf, "value");
      if (!value.empty() && (kind == "text" || kind == "url")) return std::string(text::firstLine(value));
    }
  }
  if (item.is_object()) {
    if (auto ref = item.find("template"); ref != item.end() && ref->is_object())
      return std::string(textMember(*ref, "name"));
  }
  return {};
}


// The first code point of a non-empty text, upper-cased.
std::string upperFirst(std::string_view s) {
  // decodeAt sets len to the code point's length in bytes, so a multi-byte letter is cut whole.
  // Callers must pass non-empty text: titleInitial checks for it and nameInitials keeps only
  // non-empty words.
  size_t len;
  text::decodeAt(s, 0, len);
  return text::toUpper(s.substr(0, len));
}

}  // namespace

std::string itemSubtitle(const Item& item) {
  // The key comes from the catalogue rather than the item, so an unknown type becomes "note" and
  // ends at the last return.
  const std::string_view type = itemType(textMember(item, "type")).key;
  auto f = [&](std::string_view key) { return fieldValue(item, key); };
  if (type == "login") return firstOf({f("username"), f("url")});
  if (type == "card") return cardSubtitle(item);
  if (type == "identity") return firstOf({joinPresent({f("first"), f("last")}, " "), f("email")});
  if (type == "wifi") return std::string(f("ssid"));
  if (type == "api") return firstOf({f("host"), f("username")});
  if (type == "bank") return std::string(f("bank"));
  if (type == "license") return std::string(f("product"));
  if (type == "ssh") return firstOf({f("fingerprint"), f("keyType")});
  if (type == "database") return joinPresent({f("dbType"), f("server")}, " \u00B7 ");
  if (type == "server") return firstOf({f("url"), f("username")});
  if (type == "email") return std::string(f("username"));
  if (type == "passport" || type == "driver") return std::string(f("fullName"));
  if (type == "membership" || type == "reward") return firstOf({f("memberName"), f("memberId")});
  if (type == "custom") return customSubtitle(item);
  // Types without a branch above use the first line of their notes. Marks are removed before the
  // cut, so they don't use up any of the 70 code points.
  return std::string(text::cutCodePoints(plainNoteLine(text::firstLine(textMember(item, "notes"))), 70));
}

std::string itemSearchText(const Item& item) {
  // The stored type is used here, not the catalogue's fallback, so an unknown type finds no field
  // definitions and its keys go through the check across all types below.
  const std::string_view type = textMember(item, "type");
  std::string out(textMember(item, "title"));
  auto add = [&](std::string_view part) {
    out += ' ';
    out += part;
  };
  // Adding the subtitle lets a card be found by its last four digits.
  add(itemSubtitle(item));
  if (item.is_object()) {
    if (auto fields = item.find("fields"); fields != item.end() && fields->is_object()) {
      for (auto it = fields->begin(); it != fields->end(); ++it) {
        // A key the type does not define is still treated as secret when other types
        // keep secrets under it: an item whose type changed, or an unknown type read
        // as a note, must not make its old password searchable.
        const FieldDef* def = findFieldDef(type, it.key());
        const bool secret = def ? def->secret : isSecretFieldKeyInAnyType(it.key());
        if (secret || !it->is_string()) continue;
        add(it->get_ref<const std::string&>());
      }
    }
  }
  if (const json* urls = arrayMember(item, "urls")) {
    for (const auto& u : *urls)
      if (u.is_string()) add(u.get_ref<const std::string&>());
  }
  if (const json* custom = arrayMember(item, "custom")) {
    for (const auto& cf : *custom) {
      // A secret custom field is skipped whole, its label included.
      if (isSecretFieldKind(textMember(cf, "type"))) continue;
      add(textMember(cf, "label"));
      add(textMember(cf, "value"));
    }
  }
  std::string tags;
  if (const json* list = arrayMember(item, "tags")) {
    for (const auto& t : *list) {
      if (!t.is_string()) continue;
      if (!tags.empty()) tags += ' ';
      tags += t.get_ref<const std::string&>();
    }
  }
  add(tags);
  add(textMember(item, "notes"));
  // Matching works only if the query is lower-cased too.
  return text::toLower(out);
}

std::string titleInitial(std::string_view s) {
  s = text::trim(s);
  return s.empty() ? std::string("?") : upperFirst(s);
}

// "ada (king) lovelace" gives "AL": words between the first and the last are ignored.
std::string nameInitials(std::string_view s) {
  s = text::trim(s);
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    while (i < s.size() && text::isJsSpace(text::decodeAt(s, i, len))) i += len;
    const size_t start = i;
    while (i < s.size() && !text::isJsSpace(text::decodeAt(s, i, len))) i += len;
    std::string_view word = s.substr(start, i - start);
    // Leading marks such as an opening quote or bracket are not part of the initial.
    size_t skip = 0;
    while (skip < word.size() && !unicode::isLetterOrDigit(text::decodeAt(word, skip, len))) skip += len;
    word.remove_prefix(skip);
    // A word made only of punctuation is now empty and is dropped, so "Ada Lovelace -" still gives
    // "AL".
    if (!word.empty()) words.push_back(word);
  }
  if (words.empty()) return "?";
  std::string out = upperFirst(words.front());
  if (words.size() >= 2) out += upperFirst(words.back());
  return out;
}

}  // namespace zqr::items
