// Finding vaults and members by what people type, and reading access levels, for zqr vault and zqr org.
#include "org_lookup.hpp"

#include <algorithm>

#include "client/org_labels.hpp"
#include "client_session.hpp"

namespace zqr::cli {
namespace {

// The unsigned char parameter matters: tolower is undefined for negative values, which plain char
// can give for bytes above 127. It works byte by byte, so multi-byte UTF-8 letters are not folded.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return text;
}

}  // namespace

// An id match wins over any name. Names must match exactly, and the loop goes on after the first
// hit so that a second one is reported instead of picking whichever came first.
const client::Vault& findVault(client::VaultClient& c, const std::string& idOrName) {
  if (auto it = c.vaults().find(idOrName); it != c.vaults().end()) return it->second;
  const client::Vault* found = nullptr;
  for (const auto& [id, v] : c.vaults()) {
    if (v.name != idOrName) continue;
    if (found) throw UserError("Several vaults are called “" + idOrName + "”; use the vault id.");
    found = &v;
  }
  if (!found) throw UserError("Vault not found");
  return *found;
}

// The result points into `team`, so the caller must keep that object alive or take a copy.
const client::Json& findMember(const client::Json& team, const std::string& email) {
  const std::string wanted = lower(email);
  if (team.is_object() && team.contains("members") && team["members"].is_array()) {
    for (const auto& m : team["members"])
      if (m.is_object() && m.contains("email") && m["email"].is_string() && lower(m["email"].get<std::string>()) == wanted)
        return m;
  }
  throw UserError("Nobody with the e-mail " + email + " is in your organisation.");
}

int parseAccess(const std::string& text) {
  if (text == "none") return 0;
  for (const auto& preset : client::accessPresets())
    if (preset.name == text) return preset.perms;
  try {
    std::size_t used = 0;
    int value = std::stoi(text, &used);
    // "12abc" is refused because only 2 of its 5 characters were used, and 256 because it is out
    // of range. Text that stoi can't convert throws, and reaches the same error.
    if (used == text.size() && value >= 0 && value <= 255) return value;
  } catch (const std::exception&) {
  }
  throw UserError("Access must be none, view, copy, edit, manage or a number from 0 to 255.");
}

void addUnlockFlags(CLI::App* cmd, UnlockFlags& flags) {
  addPasswordStdinFlag(cmd, flags.passwordStdin);
  cmd->add_option("--email", flags.email, "Which remembered account (default: the most recent)");
}

}  // namespace zqr::cli
