/*
 * Turns a CSV table or a Bitwarden JSON document into new items. importFlatFile chooses the
 * reader; the CSV reader locates its columns from the header row and then reads every row through
 * that mapping, while the JSON reader picks a mapping function by entry type. Both begin an item
 * with newImportedItem and then fill in fields, title, notes and the favourite mark. A file that
 * cannot be used as a whole raises ImportError, whereas a one-time password value that fails
 * isValidOtp is simply left out.
 */
#include "items/flat_import.hpp"

#include <array>
#include <optional>

#include "items/csv.hpp"
#include "items/import_error.hpp"
#include "items/import_support.hpp"
#include "items/item_types.hpp"
#include "items/links.hpp"
#include "items/otp.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using namespace import_support;

// ---------------------------------------------------------------- CSV

enum Column { kTitle, kWebsite, kUsername, kPassword, kNotes, kOtp, kTags, kFavourite, kType, kColumnCount };

// Header names each column is known by across exporters, most specific first.
const std::array<std::vector<std::string_view>, kColumnCount> kHeaderCandidates = {{
    {"title", "name", "account", "item name"},
    {"url", "website", "login_uri", "login url", "web site", "urls", "matchurl", "login uri"},
    {"username", "login_username", "user", "login", "login name", "email", "username1"},
    {"password", "login_password", "pwd", "pass"},
    {"notes", "note", "extra", "notesplain", "comments"},
    {"otp", "totp", "login_totp", "otpauth", "one-time password", "otpsecret", "otp secret", "otpurl"},
    {"tags", "folder", "grouping", "collections", "group", "vault", "category"},
    {"favorite", "fav", "favourite"},
    {"type"},
}};

// Finds the position of each known column, leaving it empty when no header name fits. The order of
// the candidates counts before the order of the columns: with the header "login,username", the
// username column is 1, because "username" is listed before "login".
std::array<std::optional<size_t>, kColumnCount> mapHeader(const CsvRow& headerRow) {
  std::vector<std::string> header;
  header.reserve(headerRow.size());
  // Headers are compared in trimmed lower case, so the candidate names must be written in lower
  // case too.
  for (const auto& cell : headerRow) header.push_back(text::toLower(text::trim(cell)));
  std::array<std::optional<size_t>, kColumnCount> columns{};
  for (size_t target = 0; target < kColumnCount; ++target) {
    for (std::string_view candidate : kHeaderCandidates[target]) {
      for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == candidate) {
          columns[target] = i;
          // Stops at the first hit, so the leftmost of two equal headers is used.
          break;
        }
      }
      if (columns[target]) break;
    }
  }
  return columns;
}

bool isFavouriteText(std::string_view v) {
  const std::string lower = text::toLower(v);
  // "yes" is the word exportCsv writes for a favourite.
  return lower == "1" || lower == "true" || lower == "yes";
}

// Tags are separated by ";", "," or "/"; the folder name "root" is no tag.
json splitTags(std::string_view cell) {
  json tags = json::array();
  size_t start = 0;
  // The loop runs one step past the last character, so the final piece is closed like the others.
  // "Work/Root; bank" gives "Work" and "bank".
  for (size_t i = 0; i <= cell.size(); ++i) {
    if (i < cell.size() && cell[i] != ';' && cell[i] != ',' && cell[i] != '/') continue;
    const std::string_view piece = text::trim(cell.substr(start, i - start));
    if (!piece.empty() && text::toLower(piece) != "root") tags.push_back(piece);
    start = i + 1;
  }
  return tags;
}

bool startsWithScheme(std::string_view s) {
  // ^[a-z][a-z0-9+.-]*:// in any letter case
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The first colon decides. "example.com:8080" passes as scheme characters up to the colon, but
    // no "//" follows, so it counts as an address without a scheme.
    if (c == ':') return s.substr(i).starts_with("://");
    if (!(std::isalnum(c) || c == '+' || c == '.' || c == '-')) return false;
  }
  return false;
}

// The host of an address with a scheme other than http(s): the authority without
// user information and port.
std::string otherSchemeHost(std::string_view url) {
  url.remove_prefix(url.find("://") + 3);
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A closing bracket marks an IPv6 address, whose own colons must not be taken for a port
  // separator; such an authority is kept whole.
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, colon);
  std::string host = text::toLower(authority);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// The header our own export writes. Its cells carry a guard apostrophe in front of
// text a spreadsheet would run as a formula; reading the file back removes it, or a
// password starting with "-" would come back changed.
bool isOwnExportHeader(const CsvRow& header) {
  static constexpr std::string_view kOwn[] = {"title", "type",  "url",  "username", "password",
                                              "otp",   "notes", "tags", "favorite"};
  // The length is compared first, which keeps the index into kOwn in range below.
  if (header.size() != std::size(kOwn)) return false;
  for (size_t i = 0; i < header.size(); ++i)
    if (text::toLower(text::trim(header[i])) != kOwn[i]) return false;
  return true;
}

std::string_view withoutFormulaGuard(std::string_view cell) {
  // The character after the apostrophe must be one that csvCell guards, so "'-abc" becomes "-abc"
  // while "'hello" stays as it is. The two lists of characters have to be changed together.
  if (cell.size() >= 2 && cell[0] == '\'') {
    const char c = cell[1];
    if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') cell.remove_prefix(1);
  }
  return cell;
}

}  // namespace

std::string websiteTitle(std::string_view website) {
  const std::string_view w = text::trim(website);
  std::string host;
  if (!startsWithScheme(w)) {
    host = hostOf("https://" + std::string(w));
  } else if (safeLink(w) != "#") {
    host = hostOf(w);
  } else {
    host = otherSchemeHost(w);
  }
  return host.empty() ? std::string(website) : host;
}

std::vector<Item> importCsv(std::string_view textIn, std::string_view accountId, int64_t now) {
  const std::vector<CsvRow> rows = parseCsv(textIn);
  // The header is a row as well, so at least two are needed. Blank rows were already dropped by
  // parseCsv.
  if (rows.size() < 2) throw ImportError("That CSV has no rows.");
  const auto columns = mapHeader(rows.front());
  const bool ownExport = isOwnExportHeader(rows.front());
  if (!columns[kPassword] && !columns[kNotes]) throw ImportError("Couldn’t find a password or notes column.");

  std::vector<Item> items;
  items.reserve(rows.size() - 1);
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    // Reads one column of the current row. An unmapped column or a row shorter than the header
    // gives empty text. The result is a view into rows, so rows must stay unchanged while it is in
    // use.
    auto cell = [&](Column c) -> std::string_view {
      const auto& index = columns[c];
      if (!index || *index >= row.size()) return {};
      // The apostrophe is removed before trimming, so whitespace it stood in front of is trimmed
      // as well.
      const std::string_view raw = ownExport ? withoutFormulaGuard(row[*index]) : std::string_view(row[*index]);
      return text::trim(raw);
    };
    const std::string_view title = cell(kTitle), website = cell(kWebsite), username = cell(kUsername),
                           password = cell(kPassword), notes = cell(kNotes), otpCell = cell(kOtp);
    // A website, tags or a one-time password alone do not make an item.
    if (password.empty() && username.empty() && notes.empty() && title.empty()) continue;
    const std::string_view otp = !otpCell.empty() && isValidOtp(otpCell) ? otpCell : std::string_view();

    const std::string_view typeCell = cell(kType);
    std::string_view type;
    // A type cell of "login" or "note" is not taken at its word: the row's content decides, as it
    // does for unknown types. A row marked "login" with just a title and notes therefore becomes a
    // note.
    if (typeCell != "login" && typeCell != "note" && findItemType(typeCell))
      type = typeCell;
    else
      type = !password.empty() || !username.empty() ? "login" : "note";

    Item item = newImportedItem(type, accountId, now);
    if (type == "login" || type == "note") {
      setField(item, "username", username);
      setField(item, "password", password);
      setField(item, "url", website);
      setField(item, "otp", otp);
    } else {
      // Types other than login and note may have no password field by that name, so the password
      // goes to the type's generated field. Username and website are set where the type defines
      // them.
      if (auto gen = generatedFieldKey(type)) setField(item, *gen, password);
      if (findFieldDef(type, "username")) setField(item, "username", username);
      if (findFieldDef(type, "url")) setField(item, "url", website);
    }
    if (!title.empty())
      setTitle(item, title);
    else if (!website.empty())
      setTitle(item, websiteTitle(website));
    else
      setTitle(item, "Imported item");
    item["notes"] = notes;
    item["fav"] = isFavouriteText(cell(kFavourite));
    item["tags"] = splitTags(cell(kTags));
    items.push_back(std::move(item));
  }
  return items;
}

// ---------------------------------------------------------------- Bitwarden JSON

namespace {

json bitwardenCustomFields(const json& entry) {
  json custom = json::array();
  for (const auto& f : arrayMember(entry, "fields")) {
    std::string label = lenientText(f, "name");
    std::string value;
    // A boolean is spelled out as "true" or "false" here, ahead of the general text conversion.
    if (const json* v = memberOf(f, "value"); v && v->is_boolean())
      value = v->get<bool>() ? "true" : "false";
    else
      value = lenientText(v);
    if (label.empty() && value.empty()) continue;
    const json* kind = memberOf(f, "type");
    // Type 1 marks a hidden field and becomes "concealed"; other types, or none, become plain
    // text.
    const bool hidden = kind && kind->is_number() && kind->get<double>() == 1;
    custom.push_back({{"label", std::move(label)}, {"type", hidden ? "concealed" : "text"}, {"value", std::move(value)}});
  }
  return custom;
}

void mapBitwardenLogin(Item& item, const json& login) {
  setField(item, "username", lenientText(login, "username"));
  setField(item, "password", lenientText(login, "password"));
  bool first = true;
  // The first address that is not empty becomes the url field and later ones are appended to urls.
  // With an empty entry followed by A and B, url is A and urls gains B.
  for (const auto& u : arrayMember(login, "uris")) {
    std::string uri = lenientText(u, "uri");
    if (uri.empty()) continue;
    if (first)
      setField(item, "url", uri);
    else
      item["urls"].push_back(std::move(uri));
    first = false;
  }
  const std::string totp = lenientText(login, "totp");
  if (!totp.empty() && isValidOtp(totp)) setField(item, "otp", totp);
}

void mapBitwardenCard(Item& item, const json& card) {
  setField(item, "cardholder", lenientText(card, "cardholderName"));
  setField(item, "brand", lenientText(card, "brand"));
  setField(item, "number", lenientText(card, "number"));
  std::string month = lenientText(card, "expMonth");
  const std::string year = lenientText(card, "expYear");
  // Both parts are tested before padding, since an empty month would otherwise turn into "00".
  // Month 3 and year 2027 give "03/2027", a form parseExpiry can read.
  if (!month.empty() && !year.empty()) {
    if (month.size() < 2) month.insert(0, 2 - month.size(), '0');
    setField(item, "expiry", month + "/" + year);
  }
  setField(item, "cvv", lenientText(card, "code"));
}

void mapBitwardenIdentity(Item& item, const json& identity) {
  setField(item, "first", lenientText(identity, "firstName"));
  setField(item, "last", lenientText(identity, "lastName"));
  setField(item, "email", lenientText(identity, "email"));
  setField(item, "phone", lenientText(identity, "phone"));
  setField(item, "company", lenientText(identity, "company"));
  std::string address;
  // The list fixes the line order of the address. Empty parts are skipped, so no blank lines
  // appear between the others.
  for (const char* key : {"address1", "address2", "city", "state", "postalCode", "country"}) {
    std::string line = lenientText(identity, key);
    if (line.empty()) continue;
    if (!address.empty()) address += '\n';
    address += line;
  }
  setField(item, "address", address);
}

}  // namespace

std::vector<Item> importBitwardenJson(std::string_view textIn, std::string_view accountId, int64_t now) {
  // With exceptions turned off, a syntax error yields a discarded value, which is reported as an
  // ImportError below.
  json doc = json::parse(textIn, nullptr, false);
  if (doc.is_discarded()) throw ImportError("That JSON file can’t be read.");
  // Tested before the items list, so an encrypted export gets its own message whatever its list
  // looks like.
  if (truthy(memberOf(doc, "encrypted")))
    throw ImportError("That Bitwarden export is encrypted. Export it again as unencrypted JSON.");
  const json* list = memberOf(doc, "items");
  if (!list || !list->is_array()) throw ImportError("That isn’t a Bitwarden JSON export.");

  std::vector<Item> items;
  items.reserve(list->size());
  for (const auto& entry : *list) {
    const json* kind = memberOf(entry, "type");
    // A missing or non-numeric type becomes 0, which matches no branch below and leads to a note.
    const int type = kind && kind->is_number() ? static_cast<int>(kind->get<double>()) : 0;
    // Returns the named part if it is an object and null otherwise, so the mapping functions
    // receive an object.
    auto part = [&](std::string_view key) -> const json* {
      const json* v = memberOf(entry, key);
      return v && v->is_object() ? v : nullptr;
    };
    std::string name = lenientText(entry, "name");
    Item item;
    // Both the type number and the matching part are required. An entry of type 1 without a login
    // object falls through to the note branch and keeps its name, notes and custom fields.
    if (const json* login = part("login"); type == 1 && login) {
      item = newImportedItem("login", accountId, now);
      mapBitwardenLogin(item, *login);
      if (name.empty()) name = "Imported login";
    } else if (const json* card = part("card"); type == 3 && card) {
      item = newImportedItem("card", accountId, now);
      mapBitwardenCard(item, *card);
      if (name.empty()) name = "Imported card";
    } else if (const json* identity = part("identity"); type == 4 && identity) {
      item = newImportedItem("identity", accountId, now);
      mapBitwardenIdentity(item, *identity);
      if (name.empty()) name = "Imported identity";
    } else {
      item = newImportedItem("note", accountId, now);
      if (name.empty()) name = "Imported note";
    }
    // These members are set after the branches because each branch assigns a whole new item, which
    // would discard anything stored earlier.
    setTitle(item, name);
    item["fav"] = truthy(memberOf(entry, "favorite"));
    item["notes"] = lenientText(entry, "notes");
    item["custom"] = bitwardenCustomFields(entry);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<Item> importFlatFile(std::string_view fileName, std::string_view textIn, std::string_view accountId,
                                 int64_t now) {
  const std::string_view trimmed = text::trim(textIn);
  // Either sign is enough: a .json ending in any letter case, or text whose first character after
  // trimming is an opening brace. A .json file holding CSV text is therefore refused by the JSON
  // reader and not tried as CSV.
  if (endsWithNoCase(fileName, ".json") || trimmed.starts_with('{'))
    return importBitwardenJson(textIn, accountId, now);
  return importCsv(textIn, accountId, now);
}

}  // namespace zqr::items
