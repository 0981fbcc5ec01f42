// zqr account change-password, zqr account change-email, zqr account confirm-email, and zqr
// recover (a member completing the recovery an administrator started).
#include <iostream>

#include "client_session.hpp"
#include "crypto/kdf.hpp"

namespace zqr::cli {
namespace {

// Shared by four commands, each registering only the options it uses. In recover, email is the
// address sent with the request and is not looked up among the remembered accounts.
struct ChangeArgs {
  std::string email;     // which remembered account
  std::string newEmail;  // change-email only
  bool resend = false;   // confirm-email only
  bool passwordStdin = false;
};

// A new master password: typed twice on a terminal, one line from stdin.
SecretString newPassword(SecretInput& input) {
  auto next = input.password("New master password: ");
  // Nine is refused and ten passes. The check comes before the second prompt, so a password that
  // is too short is not typed twice.
  if (next.size() < 10) throw UserError("Master password must be at least 10 characters.");
  // A piped password can't be mistyped between two prompts, so stdin supplies it once; a script
  // that sent it twice would leave an extra line unread.
  if (!input.fromStdin()) {
    auto again = input.password("Confirm new master password: ");
    if (again.view() != next.view()) throw UserError("The new passwords don’t match.");
  }
  return next;
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto* account = app.add_subcommand("account", "Change your master password or e-mail address");
  // "zqr account" alone is a usage error, since exactly one of the subcommands below must be
  // named.
  account->require_subcommand(1);

  auto pw = std::make_shared<ChangeArgs>();
  auto* changePassword = account->add_subcommand(
      "change-password", "Change the master password (your account key stays; other devices sign in again)");
  changePassword->add_option("--email", pw->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(changePassword, pw->passwordStdin);
  changePassword->callback([pw, &global] {
    // stdin: the current password, (a device code if asked), then the new password.
    SecretInput input(pw->passwordStdin);
    ClientSession session(global);
    auto current = input.password("Current master password: ");
    // Passes a copy, because changePassword needs the current password again; it is moved from
    // only at that last use.
    session.unlockWith(current, input, pw->email);
    // Asked for after the unlock, so that a device code can come between the two passwords on
    // stdin, and a failed unlock ends the command before a new password is chosen.
    auto next = newPassword(input);
    session.run(session.client().changePassword(std::move(current), std::move(next)));
    std::cerr << "Master password changed. Other devices ask for the new one next time they unlock.\n";
  });

  auto em = std::make_shared<ChangeArgs>();
  auto* changeEmail = account->add_subcommand(
      "change-email", "Change the e-mail address you sign in with (a code is mailed to the new address)");
  changeEmail->add_option("--new", em->newEmail, "The new e-mail address")->required();
  changeEmail->add_option("--email", em->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(changeEmail, em->passwordStdin);
  changeEmail->callback([em, &global] {
    // stdin: the master password, (a device code if asked), then the code sent to the new address.
    SecretInput input(em->passwordStdin);
    ClientSession session(global);
    // Read here rather than by unlock(), which would not hand it back: changeEmail needs it once
    // more at the end.
    auto password = input.password();
    session.unlockWith(password, input, em->email);
    // This request must come before the code is read, because it is what gets the code sent. A
    // script using stdin has to keep the pipe open and write the code once it has arrived.
    session.run(session.client().startEmailChange(em->newEmail));
    std::cerr << "We sent a 6-digit code to " << em->newEmail << ". It expires in 15 minutes.\n";
    std::string code = input.line("Code: ");
    // There is one attempt: an error from the service leaves the callback, unlike the retry loop
    // for device codes.
    session.run(session.client().changeEmail(em->newEmail, code, std::move(password)));
    std::cerr << "Email changed. Use it to sign in from now on.\n";
  });

  auto ce = std::make_shared<ChangeArgs>();
  auto* confirmEmail = account->add_subcommand(
      "confirm-email", "Confirm your e-mail address with the code mailed at sign-up (inviting people needs it)");
  confirmEmail->add_option("--email", ce->email, "Which remembered account (default: the most recent)");
  confirmEmail->add_flag("--resend", ce->resend, "Mail a new code first");
  addPasswordStdinFlag(confirmEmail, ce->passwordStdin);
  confirmEmail->callback([ce, &global] {
    // stdin: the master password, (a device code if asked), then the code.
    SecretInput input(ce->passwordStdin);
    ClientSession session(global);
    session.unlock(input, ce->email);
    auto& c = session.client();
    const auto& account = c.me().value("account", client::Json::object());
    // A missing flag counts as unconfirmed here, so the command goes on to ask for the code;
    // signup takes the opposite default for its hint. Returning at this point also means that
    // --resend mails nothing for a confirmed address.
    if (account.value("emailVerified", false)) {
      std::cerr << "Your email address is already confirmed.\n";
      return;
    }
    const std::string address = account.value("email", "");
    // Comes before the prompt below, so the code typed there can be the new one.
    if (ce->resend) {
      session.run(c.resendVerification());
      std::cerr << "We sent a new 6-digit code to " << address << ".\n";
    }
    session.run(c.verifyEmail(input.line("Code from the email to " + address + ": ")));
    std::cerr << "Email confirmed.\n";
  });

  auto rc = std::make_shared<ChangeArgs>();
  auto* recover = app.add_subcommand(
      "recover", "Recover your account with the one-time code from your family organizer or administrator; "
                 "prints your new account key");
  recover->add_option("--email", rc->email, "Your e-mail address")->required();
  // Registers the flag itself instead of calling addPasswordStdinFlag, because the first line here
  // is a recovery code and the shared help text would be wrong.
  recover->add_flag("--password-stdin", rc->passwordStdin,
                    "Read the recovery code, then the new master password, from standard input");
  recover->callback([rc, &global] {
    SecretInput input(rc->passwordStdin);
    // There is no unlock in this command: the session serves only to send the request, so it works
    // on a device that remembers no account.
    ClientSession session(global);
    client::RecoverInput in;
    in.email = rc->email;
    // The code is read without echo, like a password. A terminal then shows two more prompts from
    // newPassword, while stdin supplies two lines in all.
    in.code = input.password("Recovery code: ");
    in.password = newPassword(input);
    auto result = session.run(session.client().recoverAccount(std::move(in)));
    std::cerr << "Account recovered. This is your new account key: keep it with a new Recovery Kit; the old one "
                 "no longer works.\n";
    // The key stands alone on stdout, as in signup, so it can be redirected without the warning.
    std::cout << result.accountKey.view() << "\n";
  });
});

}  // namespace
}  // namespace zqr::cli
