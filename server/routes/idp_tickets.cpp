/*
 * Redeems the one-time tickets from a provider sign-in and keeps each provider subject tied to a
 * single vault account. spendIdpTicket finds a ticket by its hash, runs the address and link
 * checks, and spends it last, so a refused attempt doesn't use it up. linkIdpIdentity repeats the
 * link check right before it writes the link.
 */
#include "routes/idp_tickets.hpp"

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/errors.hpp"
#include "http/json_fields.hpp"

#include <cctype>

namespace zqr::server::routes {

namespace {
[[noreturn]] void ticketExpired() {
  throw http::HttpError(400, "ticket_expired", "That sign-in took too long. Try again.");
}

// Filters on length and alphabet, so malformed text is turned away before any hashing or lookup.
bool ticketShaped(const std::string &ticket) {
  if (ticket.size() < 40 || ticket.size() > 64) return false;
  for (char c : ticket)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}
} // namespace

void refuseOtherAccount(db::Connection &db, const store::IdpIdentity &who, const std::string &accountId) {
  auto linked = store::linkedAccount(db, who.issuer, who.subject);
  // For a new account accountId is empty, so a subject linked to any account counts as elsewhere:
  // "a1" differs from "".
  bool subjectElsewhere = linked && *linked != accountId;
  auto subject = accountId.empty() ? std::nullopt : store::linkedSubject(db, who.issuer, accountId);
  if (subjectElsewhere || (subject && *subject != who.subject))
    throw http::HttpError(409, "other_account",
                          "The Vault account for this email is linked to a different Zentrovale account.");
}

std::optional<store::IdpIdentity> spendIdpTicket(db::Connection &db, const nlohmann::json &body,
                                                 const std::string &email, const std::string &accountId) {
  auto ticket = http::optionalString(body, "idpTicket");
  if (!ticket || ticket->empty()) return std::nullopt;
  if (!ticketShaped(*ticket)) ticketExpired();
  auto hash = auth::hashToken(*ticket);
  auto who = store::findIdpTicket(db, hash, nowMs());
  if (!who) ticketExpired();
  if (who->email != email)
    throw http::HttpError(400, "ticket_email", "This sign-in was for another email address. Try again.");
  refuseOtherAccount(db, *who, accountId);
  // A false result means the ticket found above can no longer be spent, so it ends like an expired
  // one.
  if (!store::spendIdpTicket(db, hash)) ticketExpired();
  return who;
}

void linkIdpIdentity(db::Connection &db, const store::IdpIdentity &who, const std::string &accountId) {
  refuseOtherAccount(db, who, accountId);
  store::linkAccount(db, who, accountId, nowMs());
}

} // namespace zqr::server::routes
