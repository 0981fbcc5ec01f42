/*
 * Holds the static tables that define the item types, their built-in fields and the kinds of
 * custom fields, with the lookups over them. The other item code reads its rules from here: the
 * secret flag decides what itemSearchText leaves out, and the gen flag decides which field
 * primaryPassword and withPasswordHistory use. Lookups return pointers, spans or views into these
 * constant tables, so results stay valid for the whole run. Keys are also stored inside items, so
 * renaming one would cut existing items off from their definitions.
 */
#include "items/item_types.hpp"

#include <array>

namespace zqr::items {
namespace {

// Flags that are not named keep their defaults. The field marked gen is the one whose old values
// go into the password history.
constexpr FieldDef kLogin[] = {
    {.k = "username", .l = "Username"},
    {.k = "password", .l = "Password", .secret = true, .gen = true},
    {.k = "url", .l = "Website", .url = true},
    {.k = "otp", .l = "One-time password", .secret = true, .otp = true},
};
// No field here is marked gen, so cards have no primary password and keep no password history.
constexpr FieldDef kCard[] = {
    {.k = "cardholder", .l = "Cardholder name"},
    {.k = "brand", .l = "Card type"},
    {.k = "number", .l = "Card number", .secret = true},
    {.k = "expiry", .l = "Expiry (MM/YYYY)", .expiry = true},
    {.k = "cvv", .l = "Security code", .secret = true},
    {.k = "pin", .l = "PIN", .secret = true},
};
// itemSubtitle reads first, last and email by these keys, so a renamed key must be changed there
// as well.
constexpr FieldDef kIdentity[] = {
    {.k = "first", .l = "First name"},   {.k = "last", .l = "Last name"},
    {.k = "email", .l = "Email"},        {.k = "phone", .l = "Phone"},
    {.k = "address", .l = "Address", .multi = true},
    {.k = "company", .l = "Company"},    {.k = "birthday", .l = "Birthday"},
};
// The bank key doubles as the subtitle. The two numbers are secret and are skipped when the fields
// are added to the search text.
constexpr FieldDef kBank[] = {
    {.k = "bank", .l = "Bank name"},
    {.k = "owner", .l = "Account holder"},
    {.k = "acctType", .l = "Account type"},
    {.k = "accountNo", .l = "Account number", .secret = true},
    {.k = "routing", .l = "Routing number", .secret = true},
};
// The network name is not secret, so it can be searched and shown as the subtitle.
constexpr FieldDef kWifi[] = {
    {.k = "ssid", .l = "Network name"},
    {.k = "password", .l = "Password", .secret = true, .gen = true},
    {.k = "security", .l = "Security type"},
};
// There are two passwords, but only basePw is marked gen. A change of wifiPw is therefore not
// recorded in the history.
constexpr FieldDef kRouter[] = {
    {.k = "base", .l = "Base station name"},
    {.k = "basePw", .l = "Base station password", .secret = true, .gen = true},
    {.k = "ip", .l = "Server / IP address"},
    {.k = "ssid", .l = "Network name"},
    {.k = "wifiPw", .l = "Wireless password", .secret = true},
};
// The generated field is called credential here, which is why callers ask generatedFieldKey and do
// not assume password.
constexpr FieldDef kApi[] = {
    {.k = "username", .l = "Username"},
    {.k = "credential", .l = "Credential", .secret = true, .gen = true},
    {.k = "host", .l = "Hostname"},
    {.k = "expires", .l = "Expires"},
};
// The private key is secret but not generated, so replacing it adds nothing to the history.
constexpr FieldDef kSsh[] = {
    {.k = "keyType", .l = "Key type"},
    {.k = "publicKey", .l = "Public key", .multi = true, .mono = true},
    {.k = "fingerprint", .l = "Fingerprint", .mono = true},
    {.k = "privateKey", .l = "Private key", .secret = true, .multi = true},
};
// The subtitle joins dbType and server, and leaves out whichever is empty.
constexpr FieldDef kDatabase[] = {
    {.k = "dbType", .l = "Type"},         {.k = "server", .l = "Server"},
    {.k = "port", .l = "Port"},           {.k = "database", .l = "Database"},
    {.k = "username", .l = "Username"},
    {.k = "password", .l = "Password", .secret = true, .gen = true},
    {.k = "options", .l = "Connection options"},
};
// Both url and console are marked as websites, but itemOverview collects only the field with the
// key url.
constexpr FieldDef kServer[] = {
    {.k = "url", .l = "URL", .url = true},
    {.k = "username", .l = "Username"},
    {.k = "password", .l = "Password", .secret = true, .gen = true},
    {.k = "console", .l = "Admin console", .url = true},
    {.k = "provider", .l = "Hosting provider"},
};
constexpr FieldDef kEmail[] = {
    {.k = "accountType", .l = "Account type"},
    {.k = "username", .l = "Username"},
    {.k = "server", .l = "Incoming server"},
    {.k = "port", .l = "Port"},
    {.k = "password", .l = "Password", .secret = true, .gen = true},
    {.k = "smtp", .l = "Outgoing (SMTP) server"},
};
// The recovery phrase is secret yet not marked gen; only password takes part in the history.
constexpr FieldDef kCrypto[] = {
    {.k = "wallet", .l = "Wallet name"},
    {.k = "address", .l = "Wallet address", .mono = true},
    {.k = "phrase", .l = "Recovery phrase", .secret = true, .multi = true},
    {.k = "password", .l = "Password", .secret = true, .gen = true},
};
// The passport number uses the same key, number, as card, driver and ssn. Its secret flag is set
// in each table separately.
constexpr FieldDef kPassport[] = {
    {.k = "fullName", .l = "Full name"},
    {.k = "country", .l = "Issuing country"},
    {.k = "number", .l = "Passport number", .secret = true},
    {.k = "nationality", .l = "Nationality"},
    {.k = "dob", .l = "Date of birth"},
    {.k = "issued", .l = "Issued on"},
    {.k = "expiry", .l = "Expires (MM/YYYY)", .expiry = true},
};
constexpr FieldDef kDriver[] = {
    {.k = "fullName", .l = "Full name"},
    {.k = "number", .l = "License number", .secret = true},
    {.k = "state", .l = "State / province"},
    {.k = "country", .l = "Country"},
    {.k = "lclass", .l = "Class"},
    {.k = "expiry", .l = "Expires (MM/YYYY)", .expiry = true},
};
constexpr FieldDef kSsn[] = {
    {.k = "name", .l = "Name"},
    {.k = "number", .l = "Number", .secret = true},
};
// The key memberId is not secret, so it can serve as the subtitle when memberName is empty.
constexpr FieldDef kMembership[] = {
    {.k = "group", .l = "Group"},
    {.k = "memberName", .l = "Member name"},
    {.k = "memberId", .l = "Member ID"},
    {.k = "pin", .l = "PIN", .secret = true},
    {.k = "expiry", .l = "Expires (MM/YYYY)", .expiry = true},
};
constexpr FieldDef kReward[] = {
    {.k = "company", .l = "Company"},
    {.k = "memberName", .l = "Member name"},
    {.k = "memberId", .l = "Member ID"},
    {.k = "pin", .l = "PIN", .secret = true},
};
// Nothing here is marked secret, so all of these fields go into the search text.
constexpr FieldDef kMedical[] = {
    {.k = "patient", .l = "Patient"},
    {.k = "provider", .l = "Healthcare provider"},
    {.k = "recordNo", .l = "Record or member ID"},
    {.k = "date", .l = "Date"},
};
// The license key is secret but not generated. The product name alone makes the subtitle.
constexpr FieldDef kLicense[] = {
    {.k = "product", .l = "Product"},
    {.k = "key", .l = "License key", .secret = true},
    {.k = "licensedTo", .l = "Licensed to"},
    {.k = "email", .l = "Registered email"},
    {.k = "seats", .l = "Seats"},
};

// The note entry must stay at index 1, because itemType falls back to that position. The size in
// the declaration has to follow the number of rows: one row too many does not compile. Types with
// an empty field list keep their content in notes, custom fields or files.
constexpr std::array<ItemType, 22> kTypes = {{
    {"login", "Login", "#0F766E", "key", kLogin},
    {"note", "Secure note", "#475569", "note", {}},
    {"card", "Credit card", "#B45309", "card", kCard},
    {"identity", "Identity", "#7C3AED", "user", kIdentity},
    {"bank", "Bank account", "#15803D", "bank", kBank},
    {"wifi", "Wireless", "#0369A1", "wifi", kWifi},
    {"router", "Wireless router", "#0284C7", "router", kRouter},
    {"api", "API credential", "#0B2540", "api", kApi},
    {"ssh", "SSH key", "#1E293B", "terminal", kSsh},
    {"database", "Database", "#9333EA", "database", kDatabase},
    {"server", "Server", "#334155", "server", kServer},
    {"email", "Email account", "#DB2777", "mail", kEmail},
    {"crypto", "Crypto wallet", "#A16207", "coin", kCrypto},
    {"passport", "Passport", "#1D4ED8", "passport", kPassport},
    {"driver", "Driver license", "#0E7490", "car", kDriver},
    {"ssn", "Social Security number", "#7F1D1D", "ssn", kSsn},
    {"membership", "Membership", "#92400E", "ticket", kMembership},
    {"reward", "Reward program", "#C2410C", "gift", kReward},
    {"medical", "Medical record", "#BE123C", "medical", kMedical},
    {"license", "Software license", "#4338CA", "license", kLicense},
    {"document", "Document", "#57534E", "document", {}},
    {"custom", "Custom item", "#0F766E", "app", {}},
}};

// The keys are what items store as the type of a custom field. Of these, concealed and otp are the
// secret ones, and isSecretFieldKind names them itself, so a new secret kind has to be added in
// both places.
constexpr std::array<CustomFieldKind, 6> kKinds = {{
    {"text", "Text"},
    {"multiline", "Text (several lines)"},
    {"concealed", "Password"},
    {"url", "Website"},
    {"otp", "One-time password"},
    {"date", "Date"},
}};

}  // namespace

std::span<const ItemType> itemTypes() { return kTypes; }

// The comparison is exact, so "Login" is not found. A null result is how normalizeItem learns that
// a type is unknown.
const ItemType* findItemType(std::string_view key) {
  for (const auto& t : kTypes)
    if (t.key == key) return &t;
  return nullptr;
}

// Never fails: a key that is not in the table gets the note entry, so callers can read label,
// color and key without a check.
const ItemType& itemType(std::string_view key) {
  const ItemType* t = findItemType(key);
  return t ? *t : kTypes[1];  // note
}

std::span<const FieldDef> typeFields(std::string_view type) {
  const ItemType* t = findItemType(type);
  // An unknown type has no fields, so the loops in the lookups below simply find nothing.
  return t ? t->fields : std::span<const FieldDef>{};
}

std::optional<std::string_view> generatedFieldKey(std::string_view type) {
  // The first field marked gen wins, so the order of rows would matter if a type had two. For
  // router this gives basePw, for note nothing.
  for (const auto& f : typeFields(type))
    if (f.gen) return f.k;
  return std::nullopt;
}

// The same key can mean different things in different types, so the lookup needs both. Null means
// that this type does not define the key.
const FieldDef* findFieldDef(std::string_view type, std::string_view key) {
  for (const auto& f : typeFields(type))
    if (f.k == key) return &f;
  return nullptr;
}

std::span<const CustomFieldKind> customFieldKinds() { return kKinds; }

// Tells known kinds from unknown ones, which effectiveFieldKind hides by turning them into text.
bool isCustomFieldKind(std::string_view kind) {
  for (const auto& k : kKinds)
    if (k.key == kind) return true;
  return false;
}

std::string_view effectiveFieldKind(std::string_view storedKind) {
  // Returns the key from the table and not the argument, so the result stays valid after the
  // stored text is gone.
  for (const auto& k : kKinds)
    if (k.key == storedKind) return k.key;
  return "text";
}

// Expects the kind as stored. One that is not in the table is not secret, in line with its
// treatment as text.
bool isSecretFieldKind(std::string_view kind) { return kind == "concealed" || kind == "otp"; }

}  // namespace zqr::items
