#pragma once
// Six-digit codes sent by e-mail, one open code per account and purpose. A code is
// checked in its own transaction, so a wrong guess counts even when the request fails;
// after too many wrong guesses the code is void.
#include "db/database.hpp"

#include <string>

namespace zqr::server::auth {

inline constexpr const char *kPurposeVerifyEmail = "verify_email";
inline constexpr const char *kPurposeChangeEmail = "change_email";
inline constexpr const char *kPurposeCloseAccount = "close_account";

// Replaces any open code of that purpose; returns the new code (to be mailed).
std::string issueEmailCode(db::Connection &db, const std::string &accountId, const std::string &purpose,
                           const std::string &email, std::int64_t ttlMs);

// Checks the code; returns the address it was sent to. Throws 400 "bad_code",
// 400 "code_expired" or 429 "too_many_attempts". The code stays valid until
// deleteEmailCode, so the caller can delete it in the transaction that uses it.
std::string checkEmailCode(db::Connection &db, const std::string &accountId, const std::string &purpose,
                           const std::string &code, int maxAttempts);

void deleteEmailCode(db::Connection &db, const std::string &accountId, const std::string &purpose);

// Shared by the device codes: the same three refusals.
[[noreturn]] void wrongCode();
[[noreturn]] void expiredCode();
[[noreturn]] void tooManyAttempts();

} // namespace zqr::server::auth
