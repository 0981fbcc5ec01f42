#pragma once
// Account recovery records: an organisation's recovery key pair and its administrators'
// sealed copies of the secret half, members' escrow deposits, and open recoveries.
#include "db/database.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zqr::server::store {

// An active owner or administrator of the team.
bool isTeamAdmin(db::Connection &db, const std::string &teamId, const std::string &accountId);
// Families and teams have recovery; an individual account does not.
bool teamHasMembers(db::Connection &db, const std::string &teamId);

struct RecoveryPair {
  std::int64_t version = 0;
  std::string pub;
  std::optional<std::string> sig;    // the publishing administrator's signature (clients check it)
  std::optional<std::string> signer; // that administrator's account id
};
std::optional<RecoveryPair> recoveryPair(db::Connection &db, const std::string &teamId);

// GET /v1/team/recovery for one administrator: {work, version, recoveryPub, myWrap, adminsWithoutWrap}.
nlohmann::json recoveryState(db::Connection &db, const std::string &teamId, const std::string &accountId);

struct RecoveryWrap {
  std::string accountId;
  std::string wrappedPriv;
};
// A new pair (version one above any earlier one) with its first copies; earlier copies go.
void replaceRecoveryPair(db::Connection &db, const std::string &teamId, const RecoveryPair &pair,
                         const std::vector<RecoveryWrap> &wraps);
// True when someone who is no longer an active administrator holds a copy of the current
// secret key: the pair must be replaced.
bool recoveryHolderLeft(db::Connection &db, const std::string &teamId);
// More administrators' copies of the current pair.
void addRecoveryWraps(db::Connection &db, const std::string &teamId, std::int64_t version,
                      const std::vector<RecoveryWrap> &wraps);

// True when an administrator has recovery-key work: the pair is missing, or they hold the secret
// key and another administrator lacks a copy. It counts in the vault list's `work`.
bool recoveryWorkWaiting(db::Connection &db, const std::string &accountId);

// True when the member's organisation has a recovery pair and the member has no deposit for it.
bool escrowWanted(db::Connection &db, const std::string &accountId);
void saveEscrow(db::Connection &db, const std::string &accountId, const std::string &teamId, std::int64_t version,
                const std::string &wrappedKey, const nlohmann::json &encBundle);
// {wrappedKey, encBundle} of the member's deposit for the current pair, if any.
std::optional<nlohmann::json> escrowOf(db::Connection &db, const std::string &teamId, const std::string &accountId);

// How long a started recovery's code works, and how many wrong codes it takes.
inline constexpr std::int64_t kRecoveryLifetimeMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr int kMaxRecoveryAttempts = 10;

// The SQL condition (on `recovery_requests r`) that a recovery still holds at `now`: started
// less than 7 days ago, for a member who is still active in the request's organisation and is
// not its owner, by someone who may still recover them there (the owner, or an active
// administrator when the member is no administrator).
std::string recoveryStillOpen(std::int64_t now);

// After a change of members, roles or statuses: ends the organisation's recoveries that no
// longer hold, and deletes the escrow deposits of people who left it.
void dropVoidRecoveries(db::Connection &db, const std::string &teamId);

struct RecoveryRequest {
  std::string id;
  std::string accountId;
  std::string teamId;
  std::string codeSalt;
  std::vector<std::uint8_t> codeAuthHash;
  nlohmann::json encBundle;
  std::int64_t attempts = 0;
};
// Replaces any earlier open recovery of the member.
void openRecovery(db::Connection &db, const RecoveryRequest &request, const std::string &startedBy);
// The member's or the id's recovery, only while it still holds (recoveryStillOpen).
std::optional<RecoveryRequest> recoveryForAccount(db::Connection &db, const std::string &accountId);
std::optional<RecoveryRequest> recoveryById(db::Connection &db, const std::string &requestId);
// Uses the recovery up if it still holds; false when it does not (or is gone).
bool takeRecovery(db::Connection &db, const std::string &requestId);

} // namespace zqr::server::store
