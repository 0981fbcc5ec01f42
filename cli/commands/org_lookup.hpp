#pragma once
// What the vault-sharing and organisation commands share: finding a vault by id or name, a
// member by e-mail in the organisation record, and reading an access level.
#include <string>

#include "client/vault_client.hpp"
#include "command_registry.hpp"

namespace zqr::cli {

// The vault with this id, else the one vault with exactly this name; UserError otherwise.
const client::Vault& findVault(client::VaultClient& c, const std::string& idOrName);

// The member record (of `team`'s answer) with this e-mail, compared without case; UserError when
// there is none.
const client::Json& findMember(const client::Json& team, const std::string& email);

// "none", "view", "copy", "edit", "manage" or a number from 0 to 255.
int parseAccess(const std::string& text);

// The common flags of commands that unlock the remembered account.
struct UnlockFlags {
  bool passwordStdin = false;
  std::string email;
};
void addUnlockFlags(CLI::App* cmd, UnlockFlags& flags);

}  // namespace zqr::cli
