/*
 * Words the service's e-mails: each function fills its arguments into fixed English text and
 * returns a Message, sending nothing. The lifetimes are plain words here, tied to no constant, so
 * a changed lifetime must be changed in the text as well. Arguments go in unescaped, which suits
 * plain text. The bodies contain curly quotes and apostrophes, so they are not pure ASCII.
 */
#include "mail/messages.hpp"

#include "clock.hpp"

namespace zqr::server::mail {

// The code stands in the subject as well as the body, so it can be read from the message list. The
// device name is put in as given, also when empty, which leaves bare parentheses.
Message deviceCodeMessage(const std::string &to, const std::string &code, const std::string &deviceName) {
  return {to, "Your Zentrovale Vault sign-in code: " + code,
          "Someone is signing in to your Zentrovale Vault account from a new device (" + deviceName +
              ").\n\nYour code: " + code +
              "\n\nThe code works for 10 minutes. If this wasn’t you, don’t share the code; your master password "
              "and account key are still safe.\n"};
}

// Here the subject leaves the code out, so the person has to open the message to read it.
Message verifyEmailMessage(const std::string &to, const std::string &code) {
  return {to, "Confirm your email for Zentrovale Vault",
          "Enter this code in Zentrovale Vault to confirm your email address:\n\n" + code +
              "\n\nThe code works for 15 minutes.\n"};
}

// An empty sharer becomes "Someone", so the sentence still has a subject.
Message shareCodeMessage(const std::string &to, const std::string &code, const std::string &sharer) {
  return {to, "Your code to open a shared item: " + code,
          (sharer.empty() ? std::string("Someone") : sharer) +
              " shared an item with you through Zentrovale Vault. Enter this code on the page of the link:\n\n" +
              code + "\n\nThe code works for 15 minutes. If you weren’t expecting this, ignore this email.\n"};
}

// The message speaks of "this address", so it is meant for the new address, whose holder may have
// no account; it therefore names none.
Message changeEmailMessage(const std::string &to, const std::string &code) {
  return {to, "Your Zentrovale Vault email change code: " + code,
          "Someone asked to use this address for a Zentrovale Vault account.\n\nYour code: " + code +
              "\n\nThe code works for 15 minutes. If you didn’t ask for this, ignore this email.\n"};
}

Message closeAccountCodeMessage(const std::string &to, const std::string &code) {
  return {to, "Your Zentrovale Vault account closing code: " + code,
          "Someone asked to close your Zentrovale Vault account.\n\nYour code: " + code +
              "\n\nThe code works for 15 minutes. If you didn’t ask for this, ignore this email and consider "
              "changing your master password.\n"};
}

// The inviter appears three times and the team name twice, with no fallback for empty values, so
// callers need to supply both. The link stands on a line of its own, which keeps punctuation from
// running into it.
Message invitationMessage(const std::string &to, const std::string &inviter, const std::string &teamName,
                          const std::string &link) {
  return {to, inviter + " invited you to " + teamName + " on Zentrovale Vault",
          inviter + " invited you to join " + teamName +
              " on Zentrovale Vault, the password manager.\n\nOpen this link to create your account:\n\n" + link +
              "\n\nThe link works for 14 days and only for this email address. After you create your account, " +
              inviter + " confirms you and you get access to the vaults you share.\n"};
}

// Carries no recovery code, only the notice that one exists and how it is handed over, so reading
// this mailbox is not enough to finish a recovery. An empty starter becomes "An administrator".
Message recoveryStartedMessage(const std::string &to, const std::string &starter, const std::string &teamName) {
  const std::string who = starter.empty() ? std::string("An administrator") : starter;
  return {to, "A recovery of your Zentrovale Vault account has started",
          who + " started a recovery of your Zentrovale Vault account in " + teamName +
              ".\n\nIf you asked for this, they give you a one-time recovery code in person or by phone. It works "
              "once, for 7 days: choose “Recover account” on the sign-in screen and enter it with a new master "
              "password.\n\nIf you didn’t ask for this, tell another administrator of " +
              teamName + " at once. Until the code is used, your master password and account key still work.\n"};
}

Message accountClosedMessage(const std::string &to, std::int64_t deleteAtMs, const std::string &origin) {
  return {to, "Your Zentrovale Vault account is closed",
          "Your Zentrovale Vault account is closed and every session has been signed out.\n\nYour vaults, items "
          "and attachments will be deleted for good on " +
              isoTime(deleteAtMs).substr(0, 10) + ". To keep your account, contact the operator of " + origin +
              " before then.\n"};
}

} // namespace zqr::server::mail
