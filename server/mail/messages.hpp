/*
 * Declares one builder per kind of e-mail: each takes the recipient first, then the values its
 * text needs, and returns a Message that the caller still has to hand to a mailer.
 */
#pragma once
// The texts of the service's e-mails.
#include "mail/mailer.hpp"

#include <cstdint>
#include <string>

namespace zqr::server::mail {

Message deviceCodeMessage(const std::string &to, const std::string &code, const std::string &deviceName);
Message verifyEmailMessage(const std::string &to, const std::string &code);
Message changeEmailMessage(const std::string &to, const std::string &code);
Message closeAccountCodeMessage(const std::string &to, const std::string &code);
Message invitationMessage(const std::string &to, const std::string &inviter, const std::string &teamName,
                          const std::string &link);
Message recoveryStartedMessage(const std::string &to, const std::string &starter, const std::string &teamName);
Message shareCodeMessage(const std::string &to, const std::string &code, const std::string &sharer);
// closeAccount passes the closing time plus seven days, in milliseconds, and the configured
// origin.
Message accountClosedMessage(const std::string &to, std::int64_t deleteAtMs, const std::string &origin);

} // namespace zqr::server::mail
