/*
 * Turns the parsed JSON of a 1Password export into vaults of items with built-in fields, custom
 * fields and attachments. importOnePux indexes the archive files once, walks accounts, vaults and
 * entries, and hands those not deleted or trashed to mapItem. That picks an item type from the
 * category and lets one ItemMapper fill the item from login fields, websites, sections and
 * document attributes, in that order. The order decides who wins: place() gives a built-in field
 * to the first non-empty value, and a later login or section value for it usually becomes a custom
 * field.
 */
#include "items/onepux_import.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <utility>

#include "items/import_error.hpp"
#include "items/import_support.hpp"
#include "items/item_types.hpp"
#include "items/otp.hpp"
#include "items/password_history.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using namespace import_support;

struct CategoryType {
  std::string_view category;
  std::string_view type;
};

// Several categories share a type: "001" and "005" both become login. Where two such categories
// need different handling, mapItem has to test the category itself.
constexpr CategoryType kCategories[] = {
    {"001", "login"},    {"002", "card"},     {"003", "note"},     {"004", "identity"}, {"005", "login"},
    {"006", "document"}, {"100", "license"},  {"101", "bank"},     {"102", "database"}, {"103", "driver"},
    {"104", "license"},  {"105", "membership"}, {"106", "passport"}, {"107", "reward"},  {"108", "ssn"},
    {"109", "router"},   {"110", "server"},   {"111", "email"},    {"112", "api"},      {"113", "medical"},
    {"114", "ssh"},      {"115", "crypto"},
};

// Codes compare as text, so "001" matches and "1" does not. The returned view points at a string
// literal, which lets ItemMapper keep it without a copy.
std::optional<std::string_view> typeOfCategory(std::string_view category) {
  for (const auto& c : kCategories)
    if (c.category == category) return c.type;
  return std::nullopt;
}

// `from` must be written the way reduceKey writes keys (lower case a-z, 0-9, underscore), or it
// can never match.
struct FieldMapEntry {
  std::string_view from;  // reduced field id or label
  std::string_view to;    // field key
};

struct TypeFieldMap {
  std::string_view type;
  std::vector<FieldMapEntry> entries;
};

// 1Password's section field ids, per item type, to our field keys.
const TypeFieldMap kFieldMaps[] = {
    {"card", {{"cardholder", "cardholder"}, {"type", "brand"}, {"ccnum", "number"}, {"cvv", "cvv"},
              {"expiry", "expiry"}, {"pin", "pin"}}},
    {"identity", {{"firstname", "first"}, {"lastname", "last"}, {"email", "email"}, {"defphone", "phone"},
                  {"cellphone", "phone"}, {"address", "address"}, {"company", "company"}, {"birthdate", "birthday"}}},
    {"bank", {{"bankname", "bank"}, {"owner", "owner"}, {"accounttype", "acctType"}, {"accountno", "accountNo"},
              {"routingno", "routing"}}},
    {"router", {{"name", "base"}, {"password", "basePw"}, {"server", "ip"}, {"network_name", "ssid"},
                {"wireless_password", "wifiPw"}}},
    {"database", {{"database_type", "dbType"}, {"hostname", "server"}, {"port", "port"}, {"database", "database"},
                  {"username", "username"}, {"password", "password"}, {"options", "options"}}},
    {"server", {{"url", "url"}, {"username", "username"}, {"password", "password"}, {"admin_console_url", "console"},
                {"name", "provider"}}},
    {"email", {{"pop_type", "accountType"}, {"pop_username", "username"}, {"pop_server", "server"},
               {"pop_port", "port"}, {"pop_password", "password"}, {"smtp_server", "smtp"}}},
    {"passport", {{"fullname", "fullName"}, {"issuing_country", "country"}, {"number", "number"},
                  {"nationality", "nationality"}, {"birthdate", "dob"}, {"issue_date", "issued"},
                  {"expiry_date", "expiry"}}},
    {"driver", {{"fullname", "fullName"}, {"number", "number"}, {"state", "state"}, {"country", "country"},
                {"class", "lclass"}, {"expiry_date", "expiry"}}},
    {"ssn", {{"name", "name"}, {"number", "number"}}},
    {"membership", {{"org_name", "group"}, {"member_name", "memberName"}, {"membership_no", "memberId"},
                    {"pin", "pin"}, {"expiry_date", "expiry"}}},
    {"reward", {{"company_name", "company"}, {"member_name", "memberName"}, {"membership_no", "memberId"},
                {"pin", "pin"}}},
    {"license", {{"product_version", "product"}, {"reg_code", "key"}, {"reg_name", "licensedTo"},
                 {"reg_email", "email"}, {"license_count", "seats"}}},
    {"api", {{"username", "username"}, {"credential", "credential"}, {"hostname", "host"}, {"expires", "expires"}}},
    {"crypto", {{"recoveryphrase", "phrase"}, {"password", "password"}, {"walletaddress", "address"},
                {"wallet", "wallet"}}},
    {"medical", {{"patient", "patient"}, {"healthcareprofessional", "provider"}, {"recordnumber", "recordNo"},
                 {"date", "date"}}},
    {"wifi", {{"network_name", "ssid"}, {"wireless_password", "password"}, {"wireless_security", "security"}}},
};

// Expects an id or label already passed through reduceKey; one that reduced to nothing has no
// match. Two ids may lead to one key: defphone and cellphone of an identity both give phone, so
// the caller must expect to find the field taken.
std::optional<std::string_view> mappedField(std::string_view type, std::string_view reduced) {
  if (reduced.empty()) return std::nullopt;
  for (const auto& map : kFieldMaps) {
    if (map.type != type) continue;
    for (const auto& e : map.entries)
      if (e.from == reduced) return e.to;
  }
  return std::nullopt;
}

// Lower case, keeping only a-z, 0-9 and underscore.
std::string reduceKey(std::string_view s) {
  // Spaces and punctuation drop out: the bank label "Account No." becomes "accountno", which the
  // table maps to accountNo, while "issue_date" keeps its underscore.
  std::string out;
  for (char c : text::toLower(s))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return text::toLower(a) == text::toLower(b); }

// ---------------------------------------------------------------- attachments

// The archive's files/ entries, found by the last component of their names.
class FileIndex {
 public:
  explicit FileIndex(const std::vector<ArchiveFile>& files) : files_(files) {
    byName_.reserve(files.size());
    sorted_.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      std::string_view name = files[i].name;
      if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
      // try_emplace leaves an existing entry alone, so of two files with the same last component
      // the earlier one in the archive wins.
      byName_.try_emplace(std::string(name), i);
      sorted_.emplace_back(name, i);
    }
    std::sort(sorted_.begin(), sorted_.end());
  }

  // With a document id: the first entry whose last component begins with it;
  // without: the first whose last component is the file name.
  const ArchiveFile* find(std::string_view fileName, std::string_view documentId) const {
    if (documentId.empty()) {
      auto it = byName_.find(std::string(fileName));
      return it == byName_.end() ? nullptr : &files_[it->second];
    }
    // Names beginning with the id lie side by side in sorted order, starting at the lower bound.
    // They come by name, not by archive position, so the loop keeps the smallest index: if
    // "abc__a" is entry 4 and "abc__z" entry 1, the id "abc" finds entry 1.
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::string_view, size_t>(documentId, 0));
    std::optional<size_t> first;
    for (; it != sorted_.end() && it->first.starts_with(documentId); ++it)
      if (!first || it->second < *first) first = it->second;
    return first ? &files_[*first] : nullptr;
  }

 private:
  const std::vector<ArchiveFile>& files_;
  std::unordered_map<std::string, size_t> byName_;
  // Views into the names held by files_, each with its index there. The vector must outlive this
  // object and stay unchanged, or the views dangle.
  std::vector<std::pair<std::string_view, size_t>> sorted_;
};

// ---------------------------------------------------------------- section values

struct Converted {
  // Empty means there is nothing to import, unless isFile is set.
  std::string text;
  std::string_view kind;  // custom field kind
  bool isFile = false;
  bool isOtp = false;
  // Set only together with `object`, so sectionField may dereference that pointer without a check.
  bool isSshKey = false;
  // Points into the export's JSON, which must stay alive and unchanged while this is used.
  const json* object = nullptr;  // the value's data when it is an object
};

// Takes Unix seconds as a number or as digits in text and gives the UTC date, whatever the
// machine's time zone: 86400 becomes "1970-01-02". Zero doubles as the mark for no value, so
// missing input and the timestamp 0 both give an empty string.
std::string dateFromSeconds(const json* v) {
  int64_t seconds = 0;
  if (v && v->is_number()) {
    seconds = static_cast<int64_t>(v->get<double>());
  } else if (v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s.empty() || s.find_first_not_of("-0123456789") != std::string::npos) return {};
    // The character check lets through a lone "-" and numbers too large for 64 bits; stoll throws
    // on both, and that counts as no date.
    try {
      seconds = std::stoll(s);
    } catch (...) {
      return {};
    }
  }
  if (seconds == 0) return {};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Six digits are read as year, then month: "202512" becomes "12/2025". Other text passes through
// as it is.
std::string monthYear(const json* v) {
  std::string s = lenientText(v);
  if (s.size() == 6 && s.find_first_not_of("0123456789") == std::string::npos) return s.substr(4, 2) + "/" + s.substr(0, 4);
  return s;
}

// Joins the parts in this fixed order, whatever the order in the JSON. Absent parts leave no blank
// line: a city and a country alone give two lines.
std::string addressLines(const json* v) {
  if (!v || !v->is_object()) return {};
  std::string out;
  for (const char* key : {"street", "city", "state", "zip", "country"}) {
    std::string line = lenientText(*v, key);
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The name of the value object's first member tells the kind, as "totp" or "date" does; further
// members are not read. Kinds without a branch of their own become plain or multiline text. The
// kind set here takes effect when no built-in field accepts the value.
Converted convertValue(const json& field) {
  Converted c;
  c.kind = "text";
  const json& value = objectMember(field, "value");
  if (value.empty()) return c;
  const auto first = value.items().begin();
  const std::string& kind = first.key();
  const json* data = &first.value();
  if (data->is_object()) c.object = data;
  if (kind == "concealed" || kind == "creditCardNumber") {
    c.text = lenientText(data);
    c.kind = "concealed";
  } else if (kind == "totp") {
    c.text = lenientText(data);
    c.kind = "otp";
    c.isOtp = true;
  } else if (kind == "url") {
    c.text = lenientText(data);
    c.kind = "url";
  } else if (kind == "email") {
    c.text = data->is_object() ? lenientText(*data, "email_address") : lenientText(data);
  } else if (kind == "date") {
    c.text = dateFromSeconds(data);
    c.kind = "date";
  } else if (kind == "monthYear") {
    c.text = monthYear(data);
  } else if (kind == "address") {
    c.text = addressLines(data);
    c.kind = "multiline";
  } else if (kind == "sshKey") {
    c.text = data->is_object() ? lenientText(*data, "privateKey") : lenientText(data);
    c.kind = "concealed";
    c.isSshKey = data->is_object();
  } else if (kind == "file") {
    c.isFile = true;
  } else {
    c.text = lenientText(data);
    // Either of two marks is enough: one inside inputTraits, or one on the field itself. The
    // second is checked to be a boolean first because get<bool>() throws on other JSON types.
    const bool multiline = truthy(memberOf(objectMember(field, "inputTraits"), "multiline")) ||
                           (memberOf(field, "multiline") && memberOf(field, "multiline")->is_boolean() &&
                            memberOf(field, "multiline")->get<bool>());
    c.kind = multiline ? "multiline" : "text";
  }
  return c;
}

// sectionField leaves these titles out of custom labels: a field "PIN" stays "PIN" under "Details"
// but becomes "Card: PIN" under "Card".
bool isGenericSectionTitle(std::string_view title) {
  const std::string lower = text::toLower(title);
  return lower.empty() || lower == "details" || lower == "additional details" || lower == "metadata";
}

// ---------------------------------------------------------------- one item

class ItemMapper {
 public:
  // The mapper keeps references to `item`, `files` and `out` and a view of `type`, so all four
  // must outlive it.
  ItemMapper(Item& item, std::string_view type, const FileIndex& files, OnePuxItem& out)
      : item_(item), type_(type), files_(files), out_(out) {}

  // Fills a built-in field only when the value is not empty and the field is still empty.
  bool place(std::string_view key, std::string_view value) {
    // False tells the caller that the value was not stored; loginFields and sectionField then
    // offer it to addCustom.
    if (value.empty() || hasField(item_, key)) return false;
    setField(item_, key, value);
    return true;
  }

  void addCustom(std::string label, std::string_view kind, std::string value) {
    // Values that place() refused for being empty arrive here too and must not leave a blank
    // custom field.
    if (value.empty()) return;
    custom_.push_back({{"label", std::move(label)}, {"type", kind}, {"value", std::move(value)}});
  }

  void loginFields(const json& details) {
    const auto generated = generatedFieldKey(type_);
    for (const auto& f : arrayMember(details, "loginFields")) {
      const std::string designation = lenientText(f, "designation");
      const std::string name = lenientText(f, "name");
      std::string value = lenientText(f, "value");
      if (designation == "username") {
        if (!place("username", value)) addCustom(name.empty() ? "Username" : name, "text", std::move(value));
      } else if (designation == "password") {
        if (!place(generated.value_or("password"), value))
          addCustom(name.empty() ? "Password" : name, "concealed", std::move(value));
      } else {
        const std::string fieldType = lenientText(f, "fieldType");
        if (fieldType == "B" || fieldType == "C" || value.empty()) continue;
        std::string label = !name.empty() ? name : !designation.empty() ? designation : "Field";
        addCustom(std::move(label), fieldType == "P" ? "concealed" : "text", std::move(value));
      }
    }
  }

  // The main url comes first, then the list, which may repeat it; only exact repeats are dropped,
  // so addresses differing in a final slash both stay. A type without a url field gets custom
  // fields named "Website", "Website 2" and so on.
  void websites(const json& overview) {
    std::vector<std::string> sites;
    auto add = [&](std::string url) {
      if (url.empty() || std::find(sites.begin(), sites.end(), url) != sites.end()) return;
      sites.push_back(std::move(url));
    };
    add(lenientText(overview, "url"));
    for (const auto& u : arrayMember(overview, "urls")) add(lenientText(u, "url"));
    if (sites.empty()) return;
    if (findFieldDef(type_, "url")) {
      place("url", sites.front());
      // Starts at 1 because the first address belongs in `url`; itemWebsites reads `url` and then
      // `urls`, so storing it in both would list it twice.
      if (type_ == "login")
        for (size_t i = 1; i < sites.size(); ++i) item_["urls"].push_back(std::move(sites[i]));
      return;
    }
    for (size_t i = 0; i < sites.size(); ++i)
      addCustom(i == 0 ? std::string("Website") : "Website " + std::to_string(i + 1), "url", std::move(sites[i]));
  }

  void sections(const json& details) {
    for (const auto& section : arrayMember(details, "sections")) {
      const std::string sectionTitle = lenientText(section, "title");
      for (const auto& field : arrayMember(section, "fields")) sectionField(sectionTitle, field);
    }
  }

  // A failed lookup does not stop the import: the item stays, and the file's name is kept in
  // missingFiles.
  void attachment(const json& file) {
    std::string name = lenientText(file, "fileName");
    if (name.empty()) name = "attachment";
    const std::string documentId = lenientText(file, "documentId");
    if (const ArchiveFile* found = files_.find(name, documentId))
      out_.attachments.push_back({std::move(name), found->bytes});
    else
      out_.missingFiles.push_back(std::move(name));
  }

  // Moves the list out, so call it once, after the last step that can add a custom field.
  json takeCustom() { return std::move(custom_); }

 private:
  // Tries the targets in turn: attachment, SSH key parts, one-time password, mapped id, mapped
  // label, a built-in field with the same label, and last a custom field.
  void sectionField(const std::string& sectionTitle, const json& field) {
    std::string label = lenientText(field, "title");
    const std::string id = lenientText(field, "id");
    if (label.empty()) label = id.empty() ? "Field" : id;
    Converted value = convertValue(field);
    // Must come before the test for empty text, because convertValue leaves a file's text empty.
    if (value.isFile) {
      if (value.object) attachment(*value.object);
      return;
    }
    if (value.text.empty()) return;
    // One SSH key value fills four built-in fields, three of them from its metadata. On an item of
    // another type it continues below as concealed text holding the private key.
    if (type_ == "ssh" && value.isSshKey) {
      const json& metadata = objectMember(*value.object, "metadata");
      place("privateKey", lenientText(*value.object, "privateKey"));
      place("publicKey", lenientText(metadata, "publicKey"));
      place("fingerprint", lenientText(metadata, "fingerprint"));
      place("keyType", lenientText(metadata, "keyType"));
      return;
    }
    bool validOtp = false;
    if (value.isOtp) {
      // A secret that yields no code, or that finds the otp field missing or taken, is not dropped
      // but continues below.
      validOtp = isValidOtp(value.text);
      if (validOtp && findFieldDef(type_, "otp") && place("otp", value.text)) return;
    }
    // The id goes before the label: a bank field with id "owner" and label "Bank Name" fills
    // owner, not bank.
    std::optional<std::string_view> key = mappedField(type_, reduceKey(id));
    if (!key) key = mappedField(type_, reduceKey(label));
    if (!key) {
      // Here the label must equal the definition's label apart from letter case; spaces and
      // punctuation count, unlike in the table lookups above.
      for (const auto& def : typeFields(type_)) {
        if (equalsNoCase(def.l, label)) {
          key = def.k;
          break;
        }
      }
    }
    // A value whose field is already filled falls through to a custom field. With two phone
    // numbers on an identity, the first one met fills phone and the second is kept under its own
    // label.
    if (key && findFieldDef(type_, *key) && place(*key, value.text)) return;
    std::string_view kind = value.kind;
    // Only a secret that yields a code becomes an otp custom field; other text is kept as
    // concealed.
    if (value.isOtp && !validOtp) kind = "concealed";
    addCustom(isGenericSectionTitle(sectionTitle) ? label : sectionTitle + ": " + label, kind, std::move(value.text));
  }

  Item& item_;
  std::string_view type_;
  const FileIndex& files_;
  OnePuxItem& out_;
  // Starts as an array rather than null, so an item without custom fields still gets an empty
  // list.
  json custom_ = json::array();
};

// Entries caught here leave no trace in the result, not even in `skipped`. The trashed flag may be
// a boolean or the text "true".
bool isSkippedState(const json& entry) {
  if (lenientText(entry, "state") == "deleted") return true;
  const json* trashed = memberOf(entry, "trashed");
  return trashed && ((trashed->is_boolean() && trashed->get<bool>()) || (trashed->is_string() && *trashed == "true"));
}

// Gives 0 for a missing or non-numeric time, so callers test for a value above 0 before using it.
int64_t seconds(const json& object, std::string_view key) {
  const json* v = memberOf(object, key);
  if (v && v->is_number()) return static_cast<int64_t>(v->get<double>());
  return 0;
}

json passwordHistory(const json& details, int64_t now) {
  json history = json::array();
  for (const auto& e : arrayMember(details, "passwordHistory")) {
    std::string value = lenientText(e, "value");
    if (value.empty()) continue;
    const int64_t t = seconds(e, "time");
    // The export counts seconds and items count milliseconds: 1700000000 becomes 1700000000000. An
    // entry without a usable time gets the time of the import.
    history.push_back({{"v", std::move(value)}, {"t", t > 0 ? t * 1000 : now}});
    // Tested after each addition, so the list stops at exactly the limit; the blank entries passed
    // over above do not count towards it.
    if (history.size() == kMaxPasswordHistory) break;
  }
  return history;
}

OnePuxItem mapItem(const json& entry, const FileIndex& files, std::string_view accountId, int64_t now,
                   std::vector<std::string>& skipped) {
  const json& overview = objectMember(entry, "overview");
  const json& details = objectMember(entry, "details");
  std::string title = lenientText(overview, "title");
  if (title.empty()) title = "Imported item";
  const std::string category = lenientText(entry, "categoryUuid");
  // An unknown or missing category is no error: the entry comes in as a note, and `skipped`
  // records its title and category.
  const auto known = typeOfCategory(category);
  const std::string_view type = known.value_or("note");
  if (!known)
    skipped.push_back("“" + title + "”: unknown 1Password category " + (category.empty() ? "(none)" : category) +
                      ", imported as a secure note");

  OnePuxItem out;
  out.item = newImportedItem(type, accountId, now);
  Item& item = out.item;
  setTitle(item, title);
  // Refers to `out` and the item inside it, so `out` must not be moved before the last mapper
  // call.
  ItemMapper mapper(item, type, files, out);
  mapper.loginFields(details);
  // This category can carry its password directly in details, outside the login fields. If
  // loginFields has already filled the field, that value stays.
  if (category == "005") mapper.place("password", lenientText(details, "password"));
  mapper.websites(overview);
  mapper.sections(details);
  // This file sits outside the sections but joins the same attachment list as the file fields
  // found there.
  if (const json& document = objectMember(details, "documentAttributes"); !document.empty())
    mapper.attachment(document);

  item["notes"] = lenientText(details, "notesPlain");
  item["custom"] = mapper.takeCustom();
  json tags = json::array();
  for (const auto& tag : arrayMember(overview, "tags")) {
    std::string t = lenientText(&tag);
    if (!t.empty()) tags.push_back(std::move(t));
  }
  item["tags"] = std::move(tags);
  const json* favIndex = memberOf(entry, "favIndex");
  item["fav"] = favIndex && favIndex->is_number() && favIndex->get<double>() > 0;
  item["archived"] = lenientText(entry, "state") == "archived";
  // Seconds again become milliseconds; without a usable time the item keeps what newImportedItem
  // gave it.
  if (const int64_t created = seconds(entry, "createdAt"); created > 0) item["created"] = created * 1000;
  if (const int64_t updated = seconds(entry, "updatedAt"); updated > 0) item["updated"] = updated * 1000;
  if (generatedFieldKey(type)) item["pwHistory"] = passwordHistory(details, now);
  return out;
}

}  // namespace

OnePuxImport importOnePux(const json& exportData, const std::vector<ArchiveFile>& files, std::string_view accountId,
                          int64_t now) {
  const json& accounts = arrayMember(exportData, "accounts");
  if (accounts.empty())
    throw ImportError(
        "That doesn’t look like a 1Password export (.1pux). In 1Password, choose File › Export and pick the 1PUX "
        "format.");
  // Built once for all accounts, so that looking up an attachment does not walk the whole file
  // list again.
  const FileIndex index(files);
  OnePuxImport result;
  bool anyItem = false;
  for (const auto& account : accounts) {
    const json& attrs = objectMember(account, "attrs");
    // The first account that yields a name settles it; the vaults of later accounts are still
    // added to the same list.
    if (result.account.empty()) {
      for (const char* key : {"accountName", "name", "email"}) {
        result.account = lenientText(attrs, key);
        if (!result.account.empty()) break;
      }
    }
    for (const auto& vault : arrayMember(account, "vaults")) {
      const json& vaultAttrs = objectMember(vault, "attrs");
      OnePuxVault out;
      out.name = lenientText(vaultAttrs, "name");
      if (out.name.empty()) out.name = "Imported";
      const std::string kind = lenientText(vaultAttrs, "type");
      const std::string lower = text::toLower(out.name);
      // An unnamed vault is called "Imported" by now, so it can count as personal through its type
      // code alone.
      out.personal = kind == "P" || kind == "U" || lower == "personal" || lower == "private";
      for (const auto& entry : arrayMember(vault, "items")) {
        if (isSkippedState(entry)) continue;
        out.items.push_back(mapItem(entry, index, accountId, now, result.skipped));
      }
      // Must be read before `out` is moved away. Empty vaults are kept in the result but do not
      // count as a find: an export whose entries are all trashed ends in the error below.
      anyItem = anyItem || !out.items.empty();
      result.vaults.push_back(std::move(out));
    }
  }
  if (!anyItem) throw ImportError("That 1Password export has no items in it.");
  return result;
}

}  // namespace zqr::items
