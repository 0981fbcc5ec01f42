#pragma once
// Item records and their history. Deleted items stay as tombstones (no ciphertext) so an
// incremental sync can report the deletion.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zqr::server::store {

// The columns itemRecord reads, in order, for SELECTs on `items`.
inline constexpr const char *kItemColumns =
    "id, vault_id, revision, deleted, enc_overview, enc_details, key_version, trashed, trashed_at, updated_at, "
    "updated_by";

// The item record of the wire from a row selected with kItemColumns.
nlohmann::json itemRecord(const db::Statement &row);

struct ItemRow {
  std::string id;
  std::string vaultId;
  std::int64_t revision = 0;
  bool deleted = false;
  bool trashed = false;
  std::optional<std::int64_t> trashedAt;
  nlohmann::json record; // as itemRecord
};

std::optional<ItemRow> loadItem(db::Connection &db, const std::string &itemId);

struct ItemWrite {
  std::string id;
  nlohmann::json encOverview;
  nlohmann::json encDetails;
  std::int64_t keyVersion = 1;
  bool trashed = false;
};

// Stores a new item, or a new state of an existing one, with the vault's next revision,
// and keeps the previous ciphertext in the item's history. Returns the stored record.
nlohmann::json writeItem(db::Connection &db, const std::string &vaultId, const ItemWrite &write,
                         const std::string &accountId, const std::optional<ItemRow> &previous);

// Turns the item into a tombstone with the vault's next revision and forgets its history.
void tombstoneItem(db::Connection &db, const ItemRow &item, const std::string &accountId);

} // namespace zqr::server::store
