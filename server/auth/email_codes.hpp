#pragma once
// Six-digit codes sent by e-mail, one open code per account and purpose. A code is
// checked in its own transaction, so a wrong guess counts even when the request fails;
// after too many wrong guesses the code is void. Beyond each code's own count, every
// account has a budget of wrong guesses and of codes sent per window, which a new code
// does not reset. Codes are stored as an HMAC under the service secret: a copy of the
// database alone cannot be searched for them.
#include "auth/server_secret.hpp"
#include "auth/throttle.hpp"
#include "db/database.hpp"

#include <string>
#include <string_view>

namespace zqr::server::auth {

inline constexpr const char *kPurposeVerifyEmail = "verify_email";
inline constexpr const char *kPurposeChangeEmail = "change_email";
inline constexpr const char *kPurposeCloseAccount = "close_account";

// What guards e-mailed codes: the key of their hashes and the per-account budgets.
struct CodeGuard {
  db::Connection &db; // where the budgets count
  const ServerSecret &secret;
  const Throttle &sends;
  const Throttle &failures;
  int maxAttempts; // wrong guesses that void one code
};

// The stored form of a code; `owner` ties it to its account (or pending request).
crypto::Bytes hashCode(const ServerSecret &secret, std::string_view owner, std::string_view code);

// Counts a code about to be mailed to the account; 429 "too_many_requests" when the
// account has had its codes for this window.
void spendCodeSend(CodeGuard &guard, const std::string &accountId);
// 429 "too_many_attempts" while the account has no wrong guesses left.
void requireGuessesLeft(CodeGuard &guard, const std::string &accountId);
// Counts a wrong guess against the account.
void countWrongGuess(CodeGuard &guard, const std::string &accountId);

// Replaces any open code of that purpose without counting a send (for the one code a new
// account's sign-up mails); returns the new code.
std::string storeEmailCode(db::Connection &db, CodeGuard &guard, const std::string &accountId,
                           const std::string &purpose, const std::string &email, std::int64_t ttlMs);
// As storeEmailCode, counting the send against the account's budget.
std::string issueEmailCode(db::Connection &db, CodeGuard &guard, const std::string &accountId,
                           const std::string &purpose, const std::string &email, std::int64_t ttlMs);

// Checks the code; returns the address it was sent to. Throws 400 "bad_code",
// 400 "code_expired" or 429 "too_many_attempts". The code stays valid until
// deleteEmailCode, so the caller can delete it in the transaction that uses it.
std::string checkEmailCode(db::Connection &db, CodeGuard &guard, const std::string &accountId,
                           const std::string &purpose, const std::string &code);

void deleteEmailCode(db::Connection &db, const std::string &accountId, const std::string &purpose);

// Shared by the device codes: the same three refusals.
[[noreturn]] void wrongCode();
[[noreturn]] void expiredCode();
[[noreturn]] void tooManyAttempts();

} // namespace zqr::server::auth
