/*
 * Reads and writes vault items, giving each change a fresh revision of its vault so that a sync
 * asking for later revisions picks it up. loadItem supplies the earlier state that writeItem and
 * tombstoneItem work from. Both change the item row and item_versions in separate statements,
 * which take effect together only inside a transaction held by the caller.
 */
#include "store/items.hpp"

#include "clock.hpp"
#include "store/vaults.hpp"

namespace zqr::server::store {

namespace {
nlohmann::json jsonOrNull(const db::Statement &row, int col) {
  if (row.isNull(col)) return nullptr;
  return nlohmann::json::parse(row.text(col));
}
} // namespace

nlohmann::json itemRecord(const db::Statement &row) {
  bool trashed = row.boolean(7);
  return {
      {"id", row.text(0)},
      {"vaultId", row.text(1)},
      {"revision", row.int64(2)},
      {"deleted", row.boolean(3)},
      {"encOverview", jsonOrNull(row, 4)},
      {"encDetails", jsonOrNull(row, 5)},
      {"keyVersion", row.int64(6)},
      {"trashed", trashed},
      {"trashedAt", trashed && !row.isNull(8) ? nlohmann::json(isoTime(row.int64(8))) : nlohmann::json(nullptr)},
      {"updatedAt", isoTime(row.int64(9))},
      {"updatedBy", row.text(10)},
  };
}

// Tombstones are returned as well, with deleted set, so a caller has to test that flag before
// treating the item as live.
std::optional<ItemRow> loadItem(db::Connection &db, const std::string &itemId) {
  auto st = db.query(std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?1", itemId);
  if (!st.step()) return std::nullopt;
  ItemRow row;
  row.id = st.text(0);
  row.vaultId = st.text(1);
  row.revision = st.int64(2);
  row.deleted = st.boolean(3);
  row.trashed = st.boolean(7);
  if (!st.isNull(8)) row.trashedAt = st.int64(8);
  row.record = itemRecord(st);
  return row;
}

nlohmann::json writeItem(db::Connection &db, const std::string &vaultId, const ItemWrite &write,
                         const std::string &accountId, const std::optional<ItemRow> &previous) {
  std::int64_t now = nowMs();
  std::int64_t revision = nextRevision(db, vaultId);
  // The moment an item went to the trash survives later edits made while it is there.
  std::optional<std::int64_t> trashedAt;
  // An item trashed at 1000 and edited at 5000 while still trashed keeps 1000. Restoring it clears
  // the time, and trashing it again at 9000 records 9000.
  if (write.trashed) trashedAt = (previous && previous->trashed && previous->trashedAt) ? *previous->trashedAt : now;
  std::string overview = write.encOverview.dump();
  std::string details = write.encDetails.dump();
  // previous must be the row loaded for write.id, as it alone chooses between UPDATE and INSERT.
  // The UPDATE also sets deleted to 0 and the vault id, so it can revive a tombstone or move an
  // item.
  if (previous) {
    db.execute("UPDATE items SET vault_id = ?2, revision = ?3, deleted = 0, enc_overview = ?4, enc_details = ?5, "
               "key_version = ?6, trashed = ?7, trashed_at = ?8, updated_at = ?9, updated_by = ?10 WHERE id = ?1",
               write.id, vaultId, revision, overview, details, write.keyVersion, write.trashed, trashedAt, now,
               accountId);
  } else {
    db.execute("INSERT INTO items (id, vault_id, revision, deleted, enc_overview, enc_details, key_version, trashed, "
               "trashed_at, created_at, updated_at, updated_by) "
               "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10)",
               write.id, vaultId, revision, overview, details, write.keyVersion, write.trashed, trashedAt, now,
               accountId);
  }
  // History gets the details just written, under the same revision as the item row. The overview
  // is not kept there.
  db.execute("INSERT INTO item_versions (item_id, revision, enc_details, key_version, created_at, created_by) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             write.id, revision, details, write.keyVersion, now, accountId);
  auto row = loadItem(db, write.id);
  return row->record;
}

void tombstoneItem(db::Connection &db, const ItemRow &item, const std::string &accountId) {
  // The new revision lifts the row above what clients have synced: to a client asking since 7, a
  // row left at 5 would stay unseen, while 9 is reported.
  std::int64_t revision = nextRevision(db, item.vaultId);
  db.execute("UPDATE items SET revision = ?2, deleted = 1, enc_overview = NULL, enc_details = NULL, trashed = 0, "
             "trashed_at = NULL, updated_at = ?3, updated_by = ?4 WHERE id = ?1",
             item.id, revision, nowMs(), accountId);
  db.execute("DELETE FROM item_versions WHERE item_id = ?1", item.id);
}

} // namespace zqr::server::store
