/*
 * Reads account records for sign-in and for the client, and prepares e-mail addresses for lookup
 * and display. The sign-in lookup by address expects input that has been through normalizeEmail.
 * Sign-in lookups skip closed accounts and return nothing when no row fits, whereas accountEmail
 * and meRecord answer a missing row with a not-found error.
 */
#include "store/accounts.hpp"
#include "store/recovery.hpp"

#include "clock.hpp"
#include "http/errors.hpp"

#include <cctype>

namespace zqr::server::store {

std::string normalizeEmail(const std::string &email) {
  std::size_t b = 0, e = email.size();
  while (b < e && std::isspace(static_cast<unsigned char>(email[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(email[e - 1]))) --e;
  std::string out = email.substr(b, e - b);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A rough shape test, not proof that mail arrives: exactly one @ with something on both sides.
// "a@b" passes at the minimum of 3 characters, "a@b@c" does not.
bool looksLikeEmail(const std::string &email) {
  if (email.size() < 3 || email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string::npos)
    return false;
  // Refuses spaces, control characters including line breaks, and characters that delimit
  // addresses in mail headers. Bytes from 0x80 up pass, so non-ASCII addresses are allowed.
  for (unsigned char c : email)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';') return false;
  return true;
}

std::string maskEmail(const std::string &email) {
  auto at = email.find('@');
  if (at == std::string::npos || at == 0) return "•••";
  // Keep the first character whole even when it is not ASCII.
  std::size_t first = 1;
  while (first < at && (static_cast<unsigned char>(email[first]) & 0xC0) == 0x80) ++first;
  return email.substr(0, first) + "•••" + email.substr(at);
}

namespace {
// Reads columns by position, so both queries below must select id, email, kdf, salt and verifier
// in this order.
std::optional<SrpRecord> srpFrom(db::Statement &st) {
  if (!st.step()) return std::nullopt;
  return SrpRecord{st.text(0), st.text(1), nlohmann::json::parse(st.text(2)), st.text(3), st.blob(4)};
}
} // namespace

std::optional<SrpRecord> findSrpRecord(db::Connection &db, const std::string &normalizedEmail) {
  auto st = db.query("SELECT id, email, kdf, srp_salt, srp_verifier FROM accounts "
                     "WHERE email = ?1 AND closed_at IS NULL",
                     normalizedEmail);
  return srpFrom(st);
}

std::optional<SrpRecord> findSrpRecordById(db::Connection &db, const std::string &accountId) {
  auto st = db.query("SELECT id, email, kdf, srp_salt, srp_verifier FROM accounts "
                     "WHERE id = ?1 AND closed_at IS NULL",
                     accountId);
  return srpFrom(st);
}

// Does not filter on closed_at, so a closed account's address is returned too.
std::string accountEmail(db::Connection &db, const std::string &accountId) {
  auto st = db.query("SELECT email FROM accounts WHERE id = ?1", accountId);
  if (!st.step()) http::notFound();
  return st.text(0);
}

// The numbers in the st calls are positions in this SELECT, counted from 0; a column added
// anywhere but the end shifts them. The inner joins make an account without a team membership not
// found.
nlohmann::json meRecord(db::Connection &db, const std::string &accountId) {
  auto st = db.query("SELECT a.id, a.email, a.name, a.email_verified, a.created_at, a.public_keys, a.priv_bundle, "
                     "a.kdf, a.srp_salt, t.id, t.name, t.plan, t.policies, m.role, m.status, m.travel, t.logo "
                     "FROM accounts a JOIN team_members m ON m.account_id = a.id JOIN teams t ON t.id = m.team_id "
                     "WHERE a.id = ?1",
                     accountId);
  if (!st.step()) http::notFound();
  nlohmann::json me = {
      {"account",
       {{"id", st.text(0)},
        {"email", st.text(1)},
        {"name", st.text(2)},
        {"emailVerified", st.boolean(3)},
        {"createdAt", isoTime(st.int64(4))}}},
      {"team",
       {{"id", st.text(9)},
        {"name", st.text(10)},
        {"plan", st.text(11)},
        {"role", st.text(13)},
        {"status", st.text(14)},
        {"travel", st.boolean(15)},
        {"policies", nlohmann::json::parse(st.text(12))},
        {"logo", st.isNull(16) ? nlohmann::json(nullptr) : nlohmann::json(st.text(16))}}},
      {"keys",
       {{"publicKeys", nlohmann::json::parse(st.text(5))},
        {"privBundle", nlohmann::json::parse(st.text(6))},
        {"kdf", nlohmann::json::parse(st.text(7))},
        {"srpSalt", st.text(8)}}},
  };
  // Every member learns the recovery public key, to deposit an escrow copy for it.
  if (st.text(11) != "individual") {
    if (auto pair = recoveryPair(db, st.text(9))) {
      me["team"]["recovery"] = {{"version", pair->version}, {"pub", pair->pub}};
      // Members check the signature themselves before they deposit anything for this key.
      if (pair->sig) me["team"]["recovery"]["sig"] = *pair->sig;
      if (pair->signer) me["team"]["recovery"]["signer"] = *pair->signer;
    }
  }
  return me;
}

} // namespace zqr::server::store
