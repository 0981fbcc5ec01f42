/*
 * Carries an identity from the provider's answer to a vault account: a ticket is issued, looked up
 * by hash and spent, while links record which subject opens which account. Looking a ticket up
 * does not use it up, so spendIdpTicket has to succeed before anything is granted on it.
 */
#include "store/idp_links.hpp"

#include "auth/tokens.hpp"
#include "crypto/ids.hpp"

namespace zqr::server::store {

std::string issueIdpTicket(db::Connection &db, const IdpIdentity &who, std::int64_t expiresAt) {
  std::string ticket = crypto::randomToken(32);
  db.execute("INSERT INTO idp_tickets (ticket_hash, issuer, subject, email, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)",
             auth::hashToken(ticket), who.issuer, who.subject, who.email, expiresAt);
  return ticket;
}

// A ticket expiring at 5000 is found at 4999 but not at 5000, the moment from which
// sweepIdpTickets may delete it.
std::optional<IdpIdentity> findIdpTicket(db::Connection &db, const crypto::Bytes &ticketHash, std::int64_t now) {
  auto st = db.query("SELECT issuer, subject, email FROM idp_tickets WHERE ticket_hash = ?1 AND expires_at > ?2",
                     ticketHash, now);
  if (!st.step()) return std::nullopt;
  return IdpIdentity{st.text(0), st.text(1), st.text(2)};
}

bool spendIdpTicket(db::Connection &db, const crypto::Bytes &ticketHash) {
  // The row count decides: of two requests deleting the same hash, one sees 1 and the other 0.
  // Expiry is not looked at, so findIdpTicket has to come first.
  return db.execute("DELETE FROM idp_tickets WHERE ticket_hash = ?1", ticketHash) == 1;
}

std::optional<std::string> linkedAccount(db::Connection &db, const std::string &issuer, const std::string &subject) {
  auto st = db.query("SELECT account_id FROM idp_links WHERE issuer = ?1 AND subject = ?2", issuer, subject);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

std::optional<std::string> linkedSubject(db::Connection &db, const std::string &issuer, const std::string &accountId) {
  auto st = db.query("SELECT subject FROM idp_links WHERE issuer = ?1 AND account_id = ?2", issuer, accountId);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void linkAccount(db::Connection &db, const IdpIdentity &who, const std::string &accountId, std::int64_t now) {
  // An empty optional does not equal a string, so an unlinked subject goes on to the INSERT;
  // repeating an existing link does nothing.
  if (linkedAccount(db, who.issuer, who.subject) == accountId) return;
  db.execute("INSERT INTO idp_links (issuer, subject, account_id, created_at) VALUES (?1, ?2, ?3, ?4)", who.issuer,
             who.subject, accountId, now);
}

void sweepIdpTickets(db::Connection &db, std::int64_t now) {
  db.execute("DELETE FROM idp_tickets WHERE expires_at <= ?1", now);
}

} // namespace zqr::server::store
