/*
 * Works out which shared vaults need a new key or a key handed on, and who in a vault holds the
 * current one. A key counts as current when wrapped_key is set and its key_version equals the
 * vault's, a test made both in kWorkable and in vaultMembers. kWorkable does the filtering for
 * both work functions, so the lists and the count follow the same rules.
 */
#include "store/key_work.hpp"

namespace zqr::server::store {

namespace {

// Shared vaults the caller can work on: holds the current key, manages, can see it.
constexpr const char *kWorkable = "SELECT v.id, v.rotate_pending, EXISTS ("
                                  "  SELECT 1 FROM vault_access w WHERE w.vault_id = v.id "
                                  "  AND (w.wrapped_key IS NULL OR w.key_version <> v.key_version)) "
                                  "FROM vault_access a JOIN vaults v ON v.id = a.vault_id "
                                  "JOIN team_members m ON m.account_id = a.account_id "
                                  "WHERE a.account_id = ?1 AND v.kind = 'shared' AND a.wrapped_key IS NOT NULL "
                                  "AND a.key_version = v.key_version AND (a.perms & 128) <> 0 "
                                  "AND m.status = 'active' AND (m.travel = 0 OR v.travel_safe = 1) "
                                  "ORDER BY v.created_at, v.id";

} // namespace

nlohmann::json keyWorkFor(db::Connection &db, const std::string &accountId) {
  auto rotate = nlohmann::json::array();
  auto share = nlohmann::json::array();
  auto st = db.query(kWorkable, accountId);
  // A vault lands in both lists when a rotation is pending and someone also lacks the current key.
  while (st.step()) {
    if (st.boolean(1)) rotate.push_back(st.text(0));
    if (st.boolean(2)) share.push_back(st.text(0));
  }
  return {{"rotate", rotate}, {"share", share}};
}

// Counts vaults, not tasks: one that needs both rotating and sharing adds 1, though keyWorkFor
// names it twice.
std::int64_t keyWorkCount(db::Connection &db, const std::string &accountId) {
  std::int64_t n = 0;
  auto st = db.query(kWorkable, accountId);
  while (st.step())
    if (st.boolean(1) || st.boolean(2)) ++n;
  return n;
}

nlohmann::json vaultMembers(db::Connection &db, const std::string &vaultId) {
  nlohmann::json answer = {{"members", nlohmann::json::array()}, {"pending", nlohmann::json::array()}};
  {
    auto st = db.query("SELECT key_version, team_id FROM vaults WHERE id = ?1", vaultId);
    // An unknown vault answers with two empty lists and neither keyVersion nor teamId.
    if (!st.step()) return answer;
    answer["keyVersion"] = st.int64(0);
    answer["teamId"] = st.text(1);
  }
  auto st = db.query("SELECT a.account_id, acc.public_keys, m.key_sig, m.signer_sign, "
                     "a.wrapped_key IS NOT NULL AND a.key_version = v.key_version "
                     "FROM vault_access a JOIN vaults v ON v.id = a.vault_id "
                     "JOIN accounts acc ON acc.id = a.account_id "
                     "LEFT JOIN team_members m ON m.account_id = a.account_id AND m.team_id = v.team_id "
                     "WHERE a.vault_id = ?1 AND a.perms <> 0 ORDER BY a.account_id",
                     vaultId);
  while (st.step()) {
    nlohmann::json m = {{"accountId", st.text(0)}, {"publicKeys", nlohmann::json::parse(st.text(1))}};
    // The LEFT JOIN keeps people without a membership row in the vault's team; they, and members
    // with only one of the two values, are listed without a signature.
    if (!st.isNull(2) && !st.isNull(3)) {
      m["keySig"] = st.text(2);
      m["signerSign"] = st.text(3);
    }
    // With the vault at key version 3, someone whose key was wrapped at version 2 goes to pending.
    answer[st.boolean(4) ? "members" : "pending"].push_back(std::move(m));
  }
  return answer;
}

} // namespace zqr::server::store
