// zqr signup, signin, accounts.
#include <iostream>

#include "client_session.hpp"
#include "crypto/kdf.hpp"

namespace zqr::cli {
namespace {

struct SignupArgs {
  // The plan default stands when --plan is absent; the list of allowed kinds is checked only
  // against a value that was typed. teamName stays empty without --team-name and goes to signUp
  // that way.
  std::string email, name, plan = "individual", teamName;
  bool invited = false;
  bool passwordStdin = false;
};

struct SigninArgs {
  std::string email;
  bool passwordStdin = false;
};

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  // CLI11 writes the parsed values into these fields after this function has returned, so the
  // callback shares ownership of them; a local struct would leave the options pointing at dead
  // memory.
  auto signup = std::make_shared<SignupArgs>();
  auto* up = app.add_subcommand("signup", "Create an account and print its account key");
  up->add_option("--email", signup->email, "E-mail address")->required();
  up->add_option("--name", signup->name, "Your name")->required();
  up->add_option("--plan", signup->plan, "Account kind")
      ->check(CLI::IsMember({"individual", "families", "starter", "business"}));
  up->add_option("--team-name", signup->teamName, "Name of the family or team");
  // The token is a secret like the password: never an argument, which every user of the
  // machine can read (ps, /proc).
  up->add_flag("--invite", signup->invited,
               "Join a family or team through an invitation: its link or token is asked for without echo "
               "(with --password-stdin, the first line of standard input, before the password)");
  addPasswordStdinFlag(up, signup->passwordStdin);
  up->callback([signup, &global] {
    SecretInput input(signup->passwordStdin);
    std::string inviteToken;
    // Stdin is read in call order: the token line first, then the password. Both are read and
    // checked before the session exists, so an empty entry ends the command before a client is
    // built.
    if (signup->invited) inviteToken = invitationToken(input.password("Invitation link or token: "));
    auto password = input.password("Choose a master password: ");
    if (password.empty()) throw UserError("Enter a master password.");
    ClientSession session(global);
    client::SignUpInput in;
    in.email = signup->email;
    in.name = signup->name;
    in.password = std::move(password);
    in.plan = signup->plan;
    in.teamName = signup->teamName;
    in.inviteToken = std::move(inviteToken);
    auto result = session.run(session.client().signUp(std::move(in)));
    std::cerr << "Account created. Keep this account key with your Recovery Kit; you need it to sign in on a "
                 "new device:\n";
    // Only the key goes to stdout, so a redirect captures it without the advice around it.
    std::cout << result.accountKey.view() << "\n";
    const auto& account = session.client().me().value("account", client::Json::object());
    // A missing flag counts as verified, so the hint appears only when the account record holds
    // false.
    if (!account.value("emailVerified", true))
      std::cerr << "We sent a 6-digit code to " << signup->email
                << ". Confirm your address with “zqr account confirm-email”.\n";
  });

  auto signin = std::make_shared<SigninArgs>();
  auto* in = app.add_subcommand("signin", "Sign in and remember the account on this device");
  in->add_option("--email", signin->email, "E-mail address")->required();
  addPasswordStdinFlag(in, signin->passwordStdin);
  in->callback([signin, &global] {
    SecretInput input(signin->passwordStdin);
    ClientSession session(global);
    // The account key never comes from the command line, where every user of the machine can
    // read it (ps, /proc): the one remembered for this address, else asked for without echo
    // (with --password-stdin, the first line of standard input, before the password).
    SecretString accountKey;
    const auto wanted = crypto::normaliseEmail(signin->email);
    // There is no break, so with several matches the last one wins; with none, accountKey stays
    // empty and is asked for below.
    for (auto& a : session.client().accounts()) {
      if (crypto::normaliseEmail(a.email).view() == wanted.view()) accountKey = a.accountKey;
    }
    // This decides what a script must pipe in: where the address is remembered with its key, the
    // first line is the password; elsewhere it is the account key, then the password.
    if (accountKey.empty()) {
      accountKey = input.password("Account key: ");
    }
    client::SignInInput request;
    request.email = signin->email;
    request.accountKey = std::move(accountKey);
    request.password = input.password();
    try {
      session.run(session.client().signIn(std::move(request)));
    } catch (client::NeedsDeviceCode& pending) {
      session.finishWithCode(pending, input);
    }
    const auto& account = session.client().me().value("account", client::Json::object());
    std::cerr << "Signed in as " << account.value("email", signin->email) << ".\n";
  });

  auto* list = app.add_subcommand("accounts", "List the accounts remembered on this device");
  list->callback([&global] {
    ClientSession session(global);
    auto accounts = session.client().accounts();
    if (accounts.empty()) std::cerr << "No accounts on this device.\n";
    for (const auto& a : accounts) {
      std::cout << a.email << "\t" << a.name;
      // A line has two tab-separated columns, or three with a team name, so whoever parses it must
      // allow for a missing third.
      if (!a.teamName.empty()) std::cout << "\t" << a.teamName;
      std::cout << "\n";
    }
  });
});

}  // namespace
}  // namespace zqr::cli
