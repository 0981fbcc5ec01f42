#pragma once
// Vaults as one caller sees them: only vaults the caller holds access to exist; any
// other id reads exactly like an id nobody uses. While the caller is in Travel Mode,
// vaults not marked safe for travel do not exist for them either.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zqr::server::store {

struct VaultView {
  std::string id;
  std::string teamId;
  std::string kind;
  bool isPrimary = false;
  std::int64_t keyVersion = 1;
  std::int64_t revision = 0;
  std::int64_t perms = 0;
  std::optional<std::string> parentId;
  bool holdsKey = false; // the caller has the vault key of the current key version
};

std::optional<VaultView> findVault(db::Connection &db, const std::string &accountId, const std::string &vaultId);
// As findVault, but answers 404 "not_found" when the caller has no access, and 403
// "forbidden" when the access lacks `required` bits.
VaultView requireVault(db::Connection &db, const std::string &accountId, const std::string &vaultId,
                       std::int64_t required);

// Every vault record the caller holds the current key of, as in GET /v1/vaults.
nlohmann::json vaultRecords(db::Connection &db, const std::string &accountId);

// Deletes the vault with its items, history, access and grants; vaults inside it move to
// the top level. Returns the stored objects of its attachments, which the caller removes
// once the transaction is committed.
std::vector<std::string> deleteVaultRows(db::Connection &db, const std::string &vaultId);

// Takes the vault's next revision number (every item write and deletion uses one).
std::int64_t nextRevision(db::Connection &db, const std::string &vaultId);

} // namespace zqr::server::store
