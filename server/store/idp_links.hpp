#pragma once
// Sign-in tickets made after an identity provider vouched for someone, and the links from a
// provider's subject to the vault account it opens.
#include "crypto/bytes.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zqr::server::store {

// Who the provider said the person is.
struct IdpIdentity {
  std::string issuer;
  std::string subject;
  std::string email; // normalized
};

// Stores a new ticket for `who` (only its hash) and answers the ticket text: 43 characters
// of letters, digits, "-" and "_".
std::string issueIdpTicket(db::Connection &db, const IdpIdentity &who, std::int64_t expiresAt);

// The identity of an unexpired, unspent ticket.
std::optional<IdpIdentity> findIdpTicket(db::Connection &db, const crypto::Bytes &ticketHash, std::int64_t now);
// Spends a ticket; false when it was spent already (a second use racing the first).
bool spendIdpTicket(db::Connection &db, const crypto::Bytes &ticketHash);

// The account a subject opens, and the subject linked to an account, at one provider.
std::optional<std::string> linkedAccount(db::Connection &db, const std::string &issuer, const std::string &subject);
std::optional<std::string> linkedSubject(db::Connection &db, const std::string &issuer, const std::string &accountId);
void linkAccount(db::Connection &db, const IdpIdentity &who, const std::string &accountId, std::int64_t now);

// Deletes expired tickets.
void sweepIdpTickets(db::Connection &db, std::int64_t now);

} // namespace zqr::server::store
