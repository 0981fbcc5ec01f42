/*
 * Reads vaults through the caller's own access rows, and deletes them or advances their revision.
 * The reads join vault_access with the caller's team membership, so a vault without access and one
 * hidden by travel both yield no row, and requireVault turns both into the same 404. vaultRecords
 * is stricter than findVault: it also leaves out vaults whose current key the account lacks.
 * deleteVaultRows and nextRevision check no permission, so the caller has to do that first.
 */
#include "store/vaults.hpp"

#include "files/file_store.hpp"
#include "http/errors.hpp"

namespace zqr::server::store {

std::optional<VaultView> findVault(db::Connection &db, const std::string &accountId, const std::string &vaultId) {
  // The last column becomes holdsKey. An access row still at key version 1 after the vault went to
  // 2 is found all the same, with holdsKey false.
  auto st = db.query("SELECT v.id, v.team_id, v.kind, v.is_primary, v.key_version, v.revision, a.perms, v.parent_id, "
                     "a.wrapped_key IS NOT NULL AND a.key_version = v.key_version "
                     "FROM vaults v JOIN vault_access a ON a.vault_id = v.id "
                     "JOIN team_members m ON m.account_id = a.account_id "
                     "WHERE v.id = ?1 AND a.account_id = ?2 AND (m.travel = 0 OR v.travel_safe = 1)",
                     vaultId, accountId);
  if (!st.step()) return std::nullopt;
  return VaultView{st.text(0), st.text(1), st.text(2),   st.boolean(3), st.int64(4),
                   st.int64(5), st.int64(6), st.optText(7), st.boolean(8)};
}

VaultView requireVault(db::Connection &db, const std::string &accountId, const std::string &vaultId,
                       std::int64_t required) {
  auto vault = findVault(db, accountId, vaultId);
  if (!vault) http::notFound("This vault doesn’t exist or you can’t open it.");
  // All required bits must be present: with perms 5 and required 3, 5 & 3 is 1, not 3, so it is
  // refused. A required of 0 asks for access alone.
  if ((vault->perms & required) != required) http::forbidden("You don’t have permission to do that in this vault.");
  return *vault;
}

nlohmann::json vaultRecords(db::Connection &db, const std::string &accountId) {
  auto list = nlohmann::json::array();
  // The signer's tables are LEFT JOINed, so a vault stays in the list when its signer has left the
  // organisation or closed the account; just the signer's columns come back null.
  auto st = db.query("SELECT v.id, v.kind, v.is_primary, v.travel_safe, v.key_version, v.revision, a.perms, "
                     "v.parent_id, v.enc_meta, a.wrapped_key, a.wrap_sig, a.wrap_signer, sa.public_keys, sm.key_sig, "
                     "sm.signer_sign "
                     "FROM vault_access a JOIN vaults v ON v.id = a.vault_id "
                     "JOIN team_members m ON m.account_id = a.account_id "
                     "LEFT JOIN team_members sm ON sm.account_id = a.wrap_signer AND sm.team_id = v.team_id "
                     "LEFT JOIN accounts sa ON sa.id = sm.account_id AND sa.closed_at IS NULL "
                     "WHERE a.account_id = ?1 AND a.wrapped_key IS NOT NULL AND a.key_version = v.key_version "
                     "AND (m.travel = 0 OR v.travel_safe = 1) "
                     "ORDER BY v.created_at, v.id",
                     accountId);
  while (st.step()) {
    nlohmann::json v = {
        {"id", st.text(0)},
        {"kind", st.text(1)},
        {"isPrimary", st.boolean(2)},
        {"travelSafe", st.boolean(3)},
        {"keyVersion", st.int64(4)},
        {"revision", st.int64(5)},
        {"perms", st.int64(6)},
        {"parentId", st.isNull(7) ? nlohmann::json(nullptr) : nlohmann::json(st.text(7))},
        {"encMeta", nlohmann::json::parse(st.text(8))},
        {"wrappedKey", st.text(9)},
    };
    // Who handed this account the key, and their signature: the client checks both.
    if (!st.isNull(10) && !st.isNull(11)) {
      v["wrapSig"] = st.text(10);
      v["wrapSigner"] = st.text(11);
      // The sender's published entry, for a recipient whose view of the organisation leaves
      // the sender out (a guest, say): the client checks its key signature against its pins.
      if (st.text(11) != accountId && !st.isNull(12)) {
        nlohmann::json keys = {{"accountId", st.text(11)}, {"publicKeys", nlohmann::json::parse(st.text(12))}};
        // Sent as a pair or not at all.
        if (!st.isNull(13) && !st.isNull(14)) {
          keys["keySig"] = st.text(13);
          keys["signerSign"] = st.text(14);
        }
        v["wrapSignerKeys"] = std::move(keys);
      }
    }
    list.push_back(std::move(v));
  }
  return list;
}

std::vector<std::string> deleteVaultRows(db::Connection &db, const std::string &vaultId) {
  std::vector<std::string> fileIds;
  {
    // Read before the delete, which takes the files rows and so the list of stored objects with
    // it. The inner block ends this statement before the writes begin.
    auto st = db.query(std::string("SELECT ") + files::kStoredObject + " FROM files WHERE vault_id = ?1", vaultId);
    while (st.step()) fileIds.push_back(st.text(0));
  }
  // Runs before the delete, so no child is left naming a parent that is gone.
  db.execute("UPDATE vaults SET parent_id = NULL WHERE parent_id = ?1", vaultId);
  db.execute("DELETE FROM vaults WHERE id = ?1", vaultId); // items, history, access, grants and files go with it
  return fileIds;
}

std::int64_t nextRevision(db::Connection &db, const std::string &vaultId) {
  // Raises and reads the number in one statement, so two writers can't get the same one: 7 is
  // stored as 8 and 8 is returned. No row means no such vault.
  auto st = db.query("UPDATE vaults SET revision = revision + 1 WHERE id = ?1 RETURNING revision", vaultId);
  if (!st.step()) http::notFound("This vault doesn’t exist or you can’t open it.");
  return st.int64(0);
}

} // namespace zqr::server::store
