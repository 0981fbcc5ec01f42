/*
 * Holds the fixed table of glyphs and checks the icon and avatar JSON that refers to them.
 * Validation goes from the outside in: normalizeAvatar looks for an image first and otherwise
 * hands over to normalizeIcon, which relies on isGlyphIcon for the member types and the text
 * patterns. A name only has to fit the pattern to be accepted; whether the library has it matters
 * when drawing, where drawnGlyph substitutes "app". The normalizers build new objects, so members
 * they do not know are dropped.
 */
#include "items/glyphs.hpp"

#include <array>

namespace zqr::items {
namespace {

constexpr std::array<std::string_view, 7> kGroups = {"Security", "Tech",  "Money", "Identity",
                                                     "Life",     "Work",  "Travel"};

// The size is part of the type: a row too many fails to compile, but a missing one leaves an empty
// Glyph at the end, so change the number along with the rows. Names are the identity, since labels
// repeat ("Code" belongs to both otp and code). The "app" row must stay, as drawnGlyph falls back
// to it.
constexpr std::array<Glyph, 63> kGlyphs = {{
    {"key", "Key", "Security"},
    {"lock", "Lock", "Security"},
    {"shield", "Shield", "Security"},
    {"fingerprint", "Fingerprint", "Security"},
    {"faceid", "Face ID", "Security"},
    {"password", "Password", "Security"},
    {"otp", "Code", "Security"},
    {"vault", "Vault", "Security"},
    {"globe", "Website", "Tech"},
    {"server", "Server", "Tech"},
    {"database", "Database", "Tech"},
    {"cloud", "Cloud", "Tech"},
    {"terminal", "Terminal", "Tech"},
    {"code", "Code", "Tech"},
    {"api", "API", "Tech"},
    {"wifi", "Wi-Fi", "Tech"},
    {"router", "Router", "Tech"},
    {"laptop", "Laptop", "Tech"},
    {"phone", "Phone", "Tech"},
    {"chip", "Hardware", "Tech"},
    {"network", "Network", "Tech"},
    {"mail", "Email", "Tech"},
    {"at", "Account", "Tech"},
    {"app", "App", "Tech"},
    {"license", "License", "Tech"},
    {"card", "Card", "Money"},
    {"bank", "Bank", "Money"},
    {"wallet", "Wallet", "Money"},
    {"coin", "Crypto", "Money"},
    {"receipt", "Receipt", "Money"},
    {"chart", "Investments", "Money"},
    {"cart", "Shopping", "Money"},
    {"gift", "Rewards", "Money"},
    {"user", "Person", "Identity"},
    {"users", "People", "Identity"},
    {"id", "ID card", "Identity"},
    {"passport", "Passport", "Identity"},
    {"car", "Vehicle", "Identity"},
    {"ssn", "Number", "Identity"},
    {"medical", "Medical", "Identity"},
    {"heart", "Health", "Identity"},
    {"home", "Home", "Life"},
    {"note", "Note", "Life"},
    {"document", "Document", "Life"},
    {"folder", "Folder", "Life"},
    {"star", "Star", "Life"},
    {"ticket", "Membership", "Life"},
    {"book", "Education", "Life"},
    {"camera", "Photos", "Life"},
    {"music", "Music", "Life"},
    {"game", "Games", "Life"},
    {"food", "Food", "Life"},
    {"briefcase", "Work", "Work"},
    {"building", "Company", "Work"},
    {"wrench", "Tools", "Work"},
    {"calendar", "Calendar", "Work"},
    {"chat", "Messages", "Work"},
    {"link", "Link", "Work"},
    {"tag", "Tag", "Work"},
    {"plane", "Aviation", "Travel"},
    {"map", "Places", "Travel"},
    {"hotel", "Stays", "Travel"},
    {"luggage", "Trips", "Travel"},
}};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/]+={0,2}$, at most 20,000 characters.
bool isAvatarImage(std::string_view s) {
  // The limit covers the whole text, prefix included, and is tested before any scanning.
  if (s.size() > 20000) return false;
  std::string_view rest;
  for (std::string_view prefix :
       {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"}) {
    if (s.starts_with(prefix)) rest = s.substr(prefix.size());
  }
  // Without a known prefix `rest` is still empty, so `body` stays 0 and the text is refused below.
  size_t body = 0;
  while (body < rest.size()) {
    char c = rest[body];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '/';
    if (!ok) break;
    ++body;
  }
  if (body == 0) return false;
  // What follows the body must be at most two characters, all "=". "AAA=" has body 3 and pad 1 and
  // passes; "AA=A" stops at body 2 and fails on the "A" after the "=".
  size_t pad = rest.size() - body;
  return pad <= 2 && rest.substr(body).find_first_not_of('=') == std::string_view::npos;
}

}  // namespace

std::span<const Glyph> glyphLibrary() { return kGlyphs; }
std::span<const std::string_view> glyphGroups() { return kGroups; }

bool isGlyphName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool isLibraryGlyph(std::string_view name) {
  for (const auto& g : kGlyphs)
    if (g.name == name) return true;
  return false;
}

// For a known name the result views the caller's characters, not the table's, so it lives only as
// long as the argument does.
std::string_view drawnGlyph(std::string_view name) { return isLibraryGlyph(name) ? name : "app"; }

bool isHexColor(std::string_view color) {
  // The size test comes first so that an empty text is never indexed.
  if (color.size() != 7 || color[0] != '#') return false;
  for (char c : color.substr(1))
    if (!isHexDigit(c)) return false;
  return true;
}

bool isGlyphIcon(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  auto g = value.find("glyph");
  auto c = value.find("color");
  // The order matters: the iterators are compared with end() before use, and the types are tested
  // before get_ref, which throws on a mismatch.
  return g != value.end() && c != value.end() && g->is_string() && c->is_string() &&
         isGlyphName(g->get_ref<const std::string&>()) && isHexColor(c->get_ref<const std::string&>());
}

std::optional<nlohmann::json> normalizeIcon(const nlohmann::json& value) {
  if (!isGlyphIcon(value)) return std::nullopt;
  return nlohmann::json{{"glyph", value["glyph"]}, {"color", value["color"]}};
}

std::optional<nlohmann::json> normalizeAvatar(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto image = value.find("image");
  if (image != value.end() && image->is_string()) {
    // An image string that fails the check ends the matter, even beside a valid glyph and color.
    // An `image` of another type, such as null, counts as absent and the icon is tried.
    if (!isAvatarImage(image->get_ref<const std::string&>())) return std::nullopt;
    return nlohmann::json{{"image", *image}};
  }
  return normalizeIcon(value);
}

}  // namespace zqr::items
