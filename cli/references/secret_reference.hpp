#pragma once
// Secret references: `zqr://VAULT/ITEM/FIELD` or `zqr://VAULT/ITEM/SECTION/FIELD` stand for one
// field of one item, so scripts and config files name a secret instead of holding it. Each part
// is a name or an id; a slash or percent sign inside a name is written %2F or %25.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/types.hpp"
#include "command_registry.hpp"

namespace zqr::cli {

struct SecretReference {
  std::string text;  // as written, for messages
  std::string vault;
  std::string item;
  std::string section;  // empty: none
  std::string field;
};

// True when `text` is written as a reference (starts with "zqr://").
bool isSecretReference(std::string_view text);

// Splits and percent-decodes a reference; UserError when it is malformed.
SecretReference parseReference(std::string_view text);

// The field's value in the held vaults and items. UserError "no such vault", "two vaults match",
// "no such item", "two items match", "no such field" or "two fields match" otherwise. Items in
// the trash are not considered.
std::string resolveReference(const SecretReference& ref, const std::map<std::string, client::Vault>& vaults,
                             const std::unordered_map<std::string, client::ItemEntry>& items);

}  // namespace zqr::cli
