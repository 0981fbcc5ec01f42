#pragma once
// Key work: what a key holder's client must do for the vaults it manages. `rotate`
// lists vaults that need a new key because someone lost access; `share` lists vaults
// with people who have access but not the current key. Only people who hold the
// current key and manage the vault are asked (and allowed) to do either.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace zqr::server::store {

// {rotate: [vaultId...], share: [vaultId...]} for this caller.
nlohmann::json keyWorkFor(db::Connection &db, const std::string &accountId);
// How many vaults the lists above name (the `work` of GET /v1/vaults).
std::int64_t keyWorkCount(db::Connection &db, const std::string &accountId);

// {keyVersion, teamId, members, pending}: who holds the current key and who waits for it,
// with their public keys and the administrator's signature over them.
nlohmann::json vaultMembers(db::Connection &db, const std::string &vaultId);

} // namespace zqr::server::store
