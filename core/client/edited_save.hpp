#pragma once
// Saving what the item editor holds: the password history against the version the edit started
// from, the save, and, when another device saved meanwhile, a three-way merge that is saved at
// once unless both sides changed the same member (then the user reviews it). Attachments the edit
// took off are deleted once the item is saved; a failed delete leaves an orphan, not an error.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/vault_client.hpp"

namespace zqr::client {

struct EditedItem {
  std::string vaultId;
  Json item;                              // as the editor built it
  std::optional<ItemEntry> base;          // the entry the edit started from; none for a new item
  std::vector<std::string> addedFiles;    // attachment ids uploaded while the editor was open
  std::vector<std::string> removedFiles;  // attachment ids taken off while the editor was open
};

struct EditedSave {
  enum class Outcome { Saved, Merged, Conflicts };
  Outcome outcome = Outcome::Saved;
  std::optional<ItemEntry> entry;      // Saved, Merged: the entry as stored
  Json merged;                         // Conflicts: the merge, mine kept where both changed
  std::optional<ItemEntry> current;    // Conflicts: the newer entry a next save is based on
  std::vector<std::string> conflicts;  // Conflicts: the members both sides changed
};

// Throws what saveItem throws, except a ConflictError on an edit that has a base (merged
// instead); a save of the merge that fails throws as well.
Task<EditedSave> saveEditedItem(std::shared_ptr<VaultClient> client, EditedItem edit);

}  // namespace zqr::client
