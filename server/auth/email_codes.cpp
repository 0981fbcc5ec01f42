/*
 * Creates, stores and checks short codes sent by email. issueEmailCode charges the send budget and
 * then stores; checkEmailCode asks the guess budget, compares hashes and records a miss twice, on
 * the code's row and against the account. The budgets go through guard.db and the codes through
 * db. A correct code stays stored until the caller uses deleteEmailCode.
 */
#include "auth/email_codes.hpp"

#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "http/errors.hpp"
#include "support/encoding.hpp"

namespace zqr::server::auth {

void wrongCode() { throw http::HttpError(400, "bad_code", "That code isn’t right. Check the email and try again."); }

void expiredCode() {
  throw http::HttpError(400, "code_expired", "That code has expired or was already used. Ask for a new one.");
}

void tooManyAttempts() {
  throw http::HttpError(429, "too_many_attempts", "Too many wrong codes. Ask for a new one.");
}

// Callers here pass account and purpose as the owner, giving "id|verify_email|123456". The same
// digits for another account or purpose therefore hash differently.
crypto::Bytes hashCode(const ServerSecret &secret, std::string_view owner, std::string_view code) {
  std::string material(owner);
  material += '|';
  material += code;
  return secret.derive("email-code", material);
}

void spendCodeSend(CodeGuard &guard, const std::string &accountId) {
  // take() both counts the send and answers; anything but zero is the wait in milliseconds that
  // the refusal reports.
  if (std::int64_t wait = guard.sends.take(guard.db, accountId, nowMs()))
    refuseForAWhile("too_many_requests", "Too many codes were sent to this account.", wait);
}

void requireGuessesLeft(CodeGuard &guard, const std::string &accountId) {
  if (std::int64_t wait = guard.failures.waitMs(guard.db, accountId, nowMs()))
    refuseForAWhile("too_many_attempts", "Too many wrong codes.", wait);
}

void countWrongGuess(CodeGuard &guard, const std::string &accountId) { guard.failures.record(guard.db, accountId, nowMs()); }

std::string issueEmailCode(db::Connection &db, CodeGuard &guard, const std::string &accountId,
                           const std::string &purpose, const std::string &email, std::int64_t ttlMs) {
  // Charged before storing, so a refused request leaves the earlier code and its expiry untouched.
  spendCodeSend(guard, accountId);
  return storeEmailCode(db, guard, accountId, purpose, email, ttlMs);
}

std::string storeEmailCode(db::Connection &db, CodeGuard &guard, const std::string &accountId,
                           const std::string &purpose, const std::string &email, std::int64_t ttlMs) {
  std::string code = support::randomDigits6();
  // The conflict clause overwrites the row for this account and purpose: the earlier code stops
  // working and its count of misses returns to 0.
  db.execute("INSERT INTO email_codes (account_id, purpose, email, code_hash, attempts, expires_at) "
             "VALUES (?1, ?2, ?3, ?4, 0, ?5) "
             "ON CONFLICT (account_id, purpose) DO UPDATE SET email = excluded.email, "
             "code_hash = excluded.code_hash, attempts = 0, expires_at = excluded.expires_at",
             accountId, purpose, email, hashCode(guard.secret, accountId + "|" + purpose, code), nowMs() + ttlMs);
  return code;
}

std::string checkEmailCode(db::Connection &db, CodeGuard &guard, const std::string &accountId,
                           const std::string &purpose, const std::string &code) {
  requireGuessesLeft(guard, accountId);
  db::Transaction tx(db);
  std::string email;
  crypto::Bytes stored;
  std::int64_t attempts = 0, expires = 0;
  {
    auto st = db.query("SELECT email, code_hash, attempts, expires_at FROM email_codes "
                       "WHERE account_id = ?1 AND purpose = ?2",
                       accountId, purpose);
    if (!st.step()) expiredCode();
    email = st.text(0);
    stored = st.blob(1);
    attempts = st.int64(2);
    expires = st.int64(3);
  }
  // With maxAttempts at 5, guesses are compared while the count is 0 to 4; the next call finds 5
  // and is refused even with the right digits. The row is then deleted, so later calls find none
  // and report an expired code.
  if (expires <= nowMs() || attempts >= guard.maxAttempts) {
    deleteEmailCode(db, accountId, purpose);
    tx.commit();
    if (attempts >= guard.maxAttempts) tooManyAttempts();
    expiredCode();
  }
  // Compared in constant time, so the time taken doesn't show how much of the hash matched.
  if (!crypto::constantTimeEqual(stored, hashCode(guard.secret, accountId + "|" + purpose, code))) {
    db.execute("UPDATE email_codes SET attempts = attempts + 1 WHERE account_id = ?1 AND purpose = ?2", accountId,
               purpose);
    // Committed before the throw, which would otherwise undo the added miss and allow unlimited
    // guesses at this code.
    tx.commit();
    countWrongGuess(guard, accountId);
    wrongCode();
  }
  tx.commit();
  return email;
}

void deleteEmailCode(db::Connection &db, const std::string &accountId, const std::string &purpose) {
  db.execute("DELETE FROM email_codes WHERE account_id = ?1 AND purpose = ?2", accountId, purpose);
}

} // namespace zqr::server::auth
