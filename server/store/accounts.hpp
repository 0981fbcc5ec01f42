#pragma once
// Accounts and the account record of GET /v1/me.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zqr::server::store {

// E-mail addresses are kept and compared trimmed and lower-cased (ASCII), the same
// form the client mixes into its key derivation.
std::string normalizeEmail(const std::string &email);
// A plausible address: one "@", something on both sides, no spaces or controls.
bool looksLikeEmail(const std::string &email);
// "j•••@example.com": enough for a person to recognise their address.
std::string maskEmail(const std::string &email);

struct SrpRecord {
  std::string accountId;
  std::string email;
  nlohmann::json kdf;
  std::string srpSalt;
  std::vector<std::uint8_t> verifier;
};

// The sign-in material of an open (not closed) account.
std::optional<SrpRecord> findSrpRecord(db::Connection &db, const std::string &normalizedEmail);
std::optional<SrpRecord> findSrpRecordById(db::Connection &db, const std::string &accountId);

// {account, team, keys} as GET /v1/me answers.
nlohmann::json meRecord(db::Connection &db, const std::string &accountId);

std::string accountEmail(db::Connection &db, const std::string &accountId);

} // namespace zqr::server::store
