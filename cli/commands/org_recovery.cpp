// zqr org recover EMAIL: an administrator starts a member's account recovery and prints the
// one-time code to hand to them.
#include <iostream>

#include "client_session.hpp"
#include "crypto/kdf.hpp"

namespace zqr::cli {
namespace {

struct RecoverArgs {
  std::string member;
  std::string email;
  bool passwordStdin = false;
};

// The `org` group other files add to as well: the existing one, or a new one.
CLI::App* orgGroup(CLI::App& app) {
  for (auto* existing : app.get_subcommands({}))
    if (existing->get_name() == "org") return existing;
  auto* group = app.add_subcommand("org", "Your family or team");
  group->require_subcommand(1);
  return group;
}

std::string memberId(const client::Json& team, const std::string& email) {
  const auto wanted = crypto::normaliseEmail(email);
  if (team.contains("members") && team["members"].is_array()) {
    for (const auto& m : team["members"]) {
      if (!m.is_object() || !m.contains("email") || !m["email"].is_string()) continue;
      if (crypto::normaliseEmail(m["email"].get<std::string>()).view() != wanted.view()) continue;
      if (m.contains("accountId") && m["accountId"].is_string()) return m["accountId"].get<std::string>();
    }
  }
  throw UserError("Nobody with that e-mail address is a member of your organisation.");
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<RecoverArgs>();
  auto* cmd = orgGroup(app)->add_subcommand(
      "recover", "Start a member's account recovery and print the one-time code to give them");
  cmd->add_option("member", args->member, "The member's e-mail address")->required();
  cmd->add_option("--email", args->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(cmd, args->passwordStdin);
  cmd->callback([args, &global] {
    SecretInput input(args->passwordStdin);
    ClientSession session(global);
    session.unlock(input, args->email);
    auto& c = session.client();
    // The recovery key upkeep first, so a new organisation's pair exists before it is needed.
    session.run(c.recoveryTasks());
    auto team = session.run(c.team());
    auto code = session.run(c.startRecovery(memberId(team, args->member)));
    std::cerr << "Give this one-time recovery code to " << args->member
              << " in person or by phone. They enter it with a new master password under “Forgot it?”.\n";
    std::cout << code.view() << "\n";
  });
});

}  // namespace
}  // namespace zqr::cli
