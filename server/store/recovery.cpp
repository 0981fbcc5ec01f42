/*
 * Keeps a team's recovery key pair, the private key wrapped for its administrators, the members'
 * escrow deposits, and the requests to recover an account. The pair's version ties the first three
 * together: replaceRecoveryPair raises it, and older deposits then no longer count until members
 * deposit again. Requests are judged when they are read, through the SQL condition of
 * recoveryStillOpen, so a request can become void without its row changing. dropVoidRecoveries
 * later removes such rows.
 */
#include "store/recovery.hpp"

#include "clock.hpp"

namespace zqr::server::store {

using Json = nlohmann::json;

bool isTeamAdmin(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  auto st = db.query("SELECT 1 FROM team_members WHERE team_id = ?1 AND account_id = ?2 AND status = 'active' "
                     "AND role IN ('owner', 'admin')",
                     teamId, accountId);
  return st.step();
}

// Decided by the plan, not by counting people: a team on another plan with a single member still
// answers true. An unknown team answers false.
bool teamHasMembers(db::Connection &db, const std::string &teamId) {
  auto st = db.query("SELECT plan FROM teams WHERE id = ?1", teamId);
  return st.step() && st.text(0) != "individual";
}

std::optional<RecoveryPair> recoveryPair(db::Connection &db, const std::string &teamId) {
  auto st = db.query("SELECT version, recovery_pub, recovery_sig, recovery_signer FROM team_recovery WHERE team_id = ?1",
                     teamId);
  if (!st.step()) return std::nullopt;
  // Null signature columns stay empty optionals, which lets recoveryState leave those fields out
  // of its answer.
  RecoveryPair pair{st.int64(0), st.text(1), std::nullopt, std::nullopt};
  if (!st.isNull(2)) pair.sig = st.text(2);
  if (!st.isNull(3)) pair.signer = st.text(3);
  return pair;
}

// True when a wrap belongs to someone who is no longer an active owner or admin with an open
// account; being demoted to a plain member is enough. That person may already have unwrapped the
// private key, so the remedy is a new pair and not merely a deleted wrap. Wraps of every version
// are considered, and a team without wraps answers false.
bool recoveryHolderLeft(db::Connection &db, const std::string &teamId) {
  auto st = db.query("SELECT 1 FROM team_recovery_wraps w WHERE w.team_id = ?1 AND NOT EXISTS ("
                     "SELECT 1 FROM team_members m JOIN accounts a ON a.id = m.account_id WHERE m.team_id = ?1 "
                     "AND m.account_id = w.account_id AND m.status = 'active' AND m.role IN ('owner', 'admin') "
                     "AND a.closed_at IS NULL)",
                     teamId);
  return st.step();
}

Json recoveryState(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  auto pair = recoveryPair(db, teamId);
  // Without a pair there is nothing to wrap yet, so creating one is the only work.
  if (!pair) return {{"work", {{"create", true}, {"wrap", false}}}};
  Json answer = {{"version", pair->version}, {"recoveryPub", pair->pub}};
  if (pair->sig) answer["recoverySig"] = *pair->sig;
  if (pair->signer) answer["recoverySigner"] = *pair->signer;
  {
    // The version must match, so a wrap left from an earlier pair is not offered as the caller's
    // own.
    auto st = db.query("SELECT wrapped_priv FROM team_recovery_wraps WHERE team_id = ?1 AND account_id = ?2 "
                       "AND version = ?3",
                       teamId, accountId, pair->version);
    if (st.step()) answer["myWrap"] = st.text(0);
  }
  Json without = Json::array();
  {
    // Lists the administrators who can't open the current private key. With the pair at version 3,
    // an admin whose wrap has version 2 is listed just like one with no wrap.
    auto st = db.query("SELECT a.id, a.public_keys, m.key_sig, m.signer_sign FROM team_members m "
                       "JOIN accounts a ON a.id = m.account_id "
                       "WHERE m.team_id = ?1 AND m.status = 'active' AND m.role IN ('owner', 'admin') "
                       "AND a.closed_at IS NULL AND NOT EXISTS (SELECT 1 FROM team_recovery_wraps w "
                       "WHERE w.team_id = m.team_id AND w.account_id = a.id AND w.version = ?2) ORDER BY a.id",
                       teamId, pair->version);
    while (st.step()) {
      Json admin = {{"accountId", st.text(0)}, {"publicKeys", Json::parse(st.text(1))}};
      // The confirming administrator's signature, checked by whoever seals the key to them.
      if (!st.isNull(2)) admin["keySig"] = st.text(2);
      if (!st.isNull(3)) admin["signerSign"] = st.text(3);
      without.push_back(std::move(admin));
    }
  }
  // This has to come before the next statement, which moves `without` away and would leave its
  // emptiness meaningless.
  answer["work"] = {{"create", recoveryHolderLeft(db, teamId)}, {"wrap", !without.empty()}};
  answer["adminsWithoutWrap"] = std::move(without);
  return answer;
}

namespace {
// Each account has one wrap per team, so a later wrap for the same account overwrites the earlier
// one, its version included.
void insertWraps(db::Connection &db, const std::string &teamId, std::int64_t version,
                 const std::vector<RecoveryWrap> &wraps) {
  for (const auto &w : wraps)
    db.execute("INSERT INTO team_recovery_wraps (team_id, account_id, version, wrapped_priv) VALUES (?1, ?2, ?3, ?4) "
               "ON CONFLICT (team_id, account_id) DO UPDATE SET version = excluded.version, "
               "wrapped_priv = excluded.wrapped_priv",
               teamId, w.accountId, version, w.wrappedPriv);
}
} // namespace

// The version is counted here and pair.version is ignored: the first pair gets 1, and replacing
// version 3 gives 4. Escrow deposits stay in place, but their version no longer matches, so
// escrowOf passes over them and escrowWanted asks for new ones.
void replaceRecoveryPair(db::Connection &db, const std::string &teamId, const RecoveryPair &pair,
                         const std::vector<RecoveryWrap> &wraps) {
  std::int64_t version = 1;
  if (auto old = recoveryPair(db, teamId)) version = old->version + 1;
  db.execute("INSERT INTO team_recovery (team_id, version, recovery_pub, created_at, recovery_sig, recovery_signer) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
             "ON CONFLICT (team_id) DO UPDATE SET version = excluded.version, recovery_pub = excluded.recovery_pub, "
             "created_at = excluded.created_at, recovery_sig = excluded.recovery_sig, "
             "recovery_signer = excluded.recovery_signer",
             teamId, version, pair.pub, nowMs(), pair.sig, pair.signer);
  // Old wraps hold the previous private key. If they stayed, the wrap of a departed administrator
  // would also keep recoveryHolderLeft true after the replacement. Administrators not covered by
  // `wraps` show up in adminsWithoutWrap afterwards.
  db.execute("DELETE FROM team_recovery_wraps WHERE team_id = ?1", teamId);
  insertWraps(db, teamId, version, wraps);
}

// `version` is stored without being compared with the pair's, so the caller must pass the current
// one. Any other would overwrite a usable wrap with one that recoveryState doesn't count.
void addRecoveryWraps(db::Connection &db, const std::string &teamId, std::int64_t version,
                      const std::vector<RecoveryWrap> &wraps) {
  insertWraps(db, teamId, version, wraps);
}

// Tells an administrator whether recoveryState would hold work they can do themselves; others get
// false.
bool recoveryWorkWaiting(db::Connection &db, const std::string &accountId) {
  std::string teamId;
  {
    auto st = db.query("SELECT m.team_id FROM team_members m JOIN teams t ON t.id = m.team_id WHERE m.account_id = ?1 "
                       "AND m.status = 'active' AND m.role IN ('owner', 'admin') AND t.plan <> 'individual'",
                       accountId);
    if (!st.step()) return false;
    teamId = st.text(0);
  }
  auto pair = recoveryPair(db, teamId);
  // Any administrator can make a new pair, so these two cases don't depend on the caller holding a
  // wrap.
  if (!pair || recoveryHolderLeft(db, teamId)) return true;
  // Wrapping for others takes the private key, so the caller must hold a current wrap. If A has
  // one and B has none, A gets true and B gets false.
  auto st = db.query("SELECT 1 FROM team_recovery_wraps w WHERE w.team_id = ?1 AND w.account_id = ?2 AND w.version = ?3 "
                     "AND EXISTS (SELECT 1 FROM team_members m JOIN accounts a ON a.id = m.account_id "
                     "WHERE m.team_id = ?1 AND m.status = 'active' AND m.role IN ('owner', 'admin') "
                     "AND a.closed_at IS NULL AND NOT EXISTS (SELECT 1 FROM team_recovery_wraps o "
                     "WHERE o.team_id = ?1 AND o.account_id = m.account_id AND o.version = ?3))",
                     teamId, accountId, pair->version);
  return st.step();
}

// The inner join on team_recovery yields no row while the team has no pair, hence false. The left
// join keeps members who have no deposit yet, with a null deposit version.
bool escrowWanted(db::Connection &db, const std::string &accountId) {
  auto st = db.query("SELECT r.version, e.version, t.plan FROM team_members m JOIN teams t ON t.id = m.team_id "
                     "JOIN team_recovery r ON r.team_id = m.team_id "
                     "LEFT JOIN escrow_deposits e ON e.account_id = m.account_id AND e.team_id = m.team_id "
                     "WHERE m.account_id = ?1 AND m.status = 'active'",
                     accountId);
  if (!st.step() || st.text(2) == "individual") return false;
  // A deposit made for version 2 is wanted again once the pair is at version 3.
  return st.isNull(1) || st.int64(1) != st.int64(0);
}

void saveEscrow(db::Connection &db, const std::string &accountId, const std::string &teamId, std::int64_t version,
                const std::string &wrappedKey, const Json &encBundle) {
  // The conflict is on the account alone, so an account has one deposit, and a deposit for another
  // team replaces it.
  db.execute("INSERT INTO escrow_deposits (account_id, team_id, version, wrapped_key, enc_bundle, created_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (account_id) DO UPDATE SET team_id = excluded.team_id, "
             "version = excluded.version, wrapped_key = excluded.wrapped_key, enc_bundle = excluded.enc_bundle, "
             "created_at = excluded.created_at",
             accountId, teamId, version, wrappedKey, encBundle.dump(), nowMs());
}

// The join on the version hides a deposit made for an earlier pair, which the current recovery key
// wouldn't open.
std::optional<Json> escrowOf(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  auto st = db.query("SELECT e.wrapped_key, e.enc_bundle FROM escrow_deposits e "
                     "JOIN team_recovery r ON r.team_id = e.team_id AND r.version = e.version "
                     "WHERE e.account_id = ?1 AND e.team_id = ?2",
                     accountId, teamId);
  if (!st.step()) return std::nullopt;
  return Json{{"wrappedKey", st.text(0)}, {"encBundle", Json::parse(st.text(1))}};
}

// Returns a condition for a query in which recovery_requests has the alias r. The time is written
// in as a number, so it uses up no parameter position. The account must still be an active
// non-owner, and whoever started the request must still be an active owner, or an admin if the
// account is a plain member. An admin's request for a member therefore becomes void when that
// member is promoted to admin.
std::string recoveryStillOpen(std::int64_t now) {
  return "r.created_at > " + std::to_string(now - kRecoveryLifetimeMs) +
         " AND EXISTS (SELECT 1 FROM team_members m JOIN accounts a ON a.id = m.account_id "
         "WHERE m.account_id = r.account_id AND m.team_id = r.team_id AND m.status = 'active' "
         "AND m.role <> 'owner' AND a.closed_at IS NULL "
         "AND EXISTS (SELECT 1 FROM team_members s JOIN accounts sa ON sa.id = s.account_id "
         "WHERE s.account_id = r.started_by AND s.team_id = r.team_id AND s.status = 'active' "
         "AND sa.closed_at IS NULL AND (s.role = 'owner' OR (s.role = 'admin' AND m.role NOT IN ('owner', 'admin')))))";
}

// The subselect supplies the alias r that the condition needs. Deposits follow a looser rule than
// requests: membership in any status keeps them, as long as the account is open.
void dropVoidRecoveries(db::Connection &db, const std::string &teamId) {
  db.execute("DELETE FROM recovery_requests WHERE id IN (SELECT r.id FROM recovery_requests r WHERE r.team_id = ?1 "
             "AND NOT (" + recoveryStillOpen(nowMs()) + "))",
             teamId);
  // A deposit opens a member's key set for whoever holds this organisation's recovery key:
  // it goes when the member does.
  db.execute("DELETE FROM escrow_deposits WHERE team_id = ?1 AND account_id NOT IN (SELECT m.account_id "
             "FROM team_members m JOIN accounts a ON a.id = m.account_id WHERE m.team_id = ?1 AND a.closed_at IS NULL)",
             teamId);
}

void openRecovery(db::Connection &db, const RecoveryRequest &r, const std::string &startedBy) {
  // Clears earlier requests of the account in any team, since recoveryForAccount reads a single
  // row and couldn't tell several apart.
  db.execute("DELETE FROM recovery_requests WHERE account_id = ?1", r.accountId);
  db.execute("INSERT INTO recovery_requests (id, account_id, team_id, started_by, code_salt, code_auth_hash, "
             "enc_bundle, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             r.id, r.accountId, r.teamId, startedBy, r.codeSalt, r.codeAuthHash, r.encBundle.dump(), nowMs());
}

namespace {
// Reads columns by position, so the order must stay in step with the SELECT in requestQuery.
std::optional<RecoveryRequest> readRequest(db::Statement &st) {
  if (!st.step()) return std::nullopt;
  RecoveryRequest r;
  r.id = st.text(0);
  r.accountId = st.text(1);
  r.teamId = st.text(2);
  r.codeSalt = st.text(3);
  r.codeAuthHash = st.blob(4);
  r.encBundle = Json::parse(st.text(5));
  r.attempts = st.int64(6);
  return r;
}
// `match` becomes part of the SQL text, so it must be a fixed condition, with the value to match
// bound as ?1.
std::string requestQuery(const char *match) {
  return std::string("SELECT r.id, r.account_id, r.team_id, r.code_salt, r.code_auth_hash, r.enc_bundle, r.attempts "
                     "FROM recovery_requests r WHERE ") +
         match + " AND " + recoveryStillOpen(nowMs());
}
} // namespace

std::optional<RecoveryRequest> recoveryForAccount(db::Connection &db, const std::string &accountId) {
  auto st = db.query(requestQuery("r.account_id = ?1"), accountId);
  return readRequest(st);
}

std::optional<RecoveryRequest> recoveryById(db::Connection &db, const std::string &requestId) {
  auto st = db.query(requestQuery("r.id = ?1"), requestId);
  return readRequest(st);
}

// Openness has to be read before the delete, which removes the row even if the request is void.
// Taking the same id again then gives false.
bool takeRecovery(db::Connection &db, const std::string &requestId) {
  bool open = recoveryById(db, requestId).has_value();
  db.execute("DELETE FROM recovery_requests WHERE id = ?1", requestId);
  return open;
}

} // namespace zqr::server::store
