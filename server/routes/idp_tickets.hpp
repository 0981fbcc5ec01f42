#pragma once
// The `idpTicket` of sign-up and sign-in: a one-time ticket from a sign-in at the identity
// provider, which links the vault account to the provider's subject once the person has
// also proved their master password and account key.
#include "db/database.hpp"
#include "store/idp_links.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zqr::server::routes {

// Checks the body's optional `idpTicket` for the account at `email` (`accountId` empty for a
// new account) and spends it. Refuses an unknown, used or expired ticket (400
// "ticket_expired"), one made for another address (400 "ticket_email"), and one whose
// subject or account is linked elsewhere (409 "other_account").
std::optional<store::IdpIdentity> spendIdpTicket(db::Connection &db, const nlohmann::json &body,
                                                 const std::string &email, const std::string &accountId);

// Links the account to the identity (conflicts as above, re-checked inside the caller's
// transaction).
void linkIdpIdentity(db::Connection &db, const store::IdpIdentity &who, const std::string &accountId);

// 409 "other_account" when the subject opens another account or the account is linked to
// another subject of the same provider.
void refuseOtherAccount(db::Connection &db, const store::IdpIdentity &who, const std::string &accountId);

} // namespace zqr::server::routes
