// zqr ssh-agent, zqr ssh approve: the unlock agent's SSH agent, and answering its requests in a terminal.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "agent/agent_client.hpp"

namespace zqr::cli {
namespace {

// Passes JSON requests to the running unlock agent on behalf of two commands. The first switches
// on SSH serving and prints the shell line that points ssh at the agent's socket. The second polls
// for waiting signature requests, puts each one to the user and sends the answer back under its
// request id. Both go through one helper that turns a missing agent into a UserError, so neither
// asks for a password itself.
client::Json askRunningAgent(const GlobalOptions& global, client::Json request) {
  auto answer = agent::askAgent(global, {}, std::move(request));
  if (!answer) throw UserError("Not unlocked. Run “zqr unlock” first; the SSH agent runs in the unlock agent.");
  return *answer;
}

struct SshAgentArgs {
  std::vector<std::string> allow;
  // In seconds, fractions allowed; the callback sends whole milliseconds, so 20 goes out as 20000
  // and 0.5 as 500.
  double wait = 20;
};

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  // Shared with the callback, because parsing fills these fields only after this registration
  // function has returned.
  auto args = std::make_shared<SshAgentArgs>();
  auto* sshAgent = app.add_subcommand(
      "ssh-agent", "Serve the vault's SSH keys to ssh and git from the unlock agent; prints the SSH_AUTH_SOCK line");
  sshAgent->add_option("--allow", args->allow, "Items (title or id) allowed to sign without asking, until lock");
  sshAgent->add_option("--approval-wait", args->wait,
                       "Seconds a signature waits for “zqr ssh approve” before it is refused")
      ->check(CLI::Range(0.0, 600.0));
  sshAgent->callback([args, &global] {
    auto answer = askRunningAgent(global, {{"op", "sshAgent"},
                                           {"allow", args->allow},
                                           {"waitMs", static_cast<long>(args->wait * 1000)}});
    const std::string socket = answer.value("socket", "");
    std::cout << "SSH_AUTH_SOCK=" << socket << "; export SSH_AUTH_SOCK;\n";
    std::cerr << "The SSH agent answers until the vault locks. Signatures are asked in “zqr ssh approve”"
              << (args->allow.empty() ? "" : " unless allowed") << ".\n";
  });

  auto* ssh = commandGroup(app, "ssh", "The SSH agent of the unlock agent");
  auto* approve = ssh->add_subcommand(
      "approve", "Show the SSH agent's waiting signature requests and answer them (o: once, s: this session, n: no)");
  approve->callback([&global] {
    // Decides how the loop ends: piped input is peeked at after each batch, which on a terminal
    // would block until the next line was typed.
    const bool terminal = ::isatty(0);
    if (terminal) std::cerr << "Waiting for SSH signature requests (Ctrl-D to stop)…\n";
    for (;;) {
      // Outside the try below, so an agent that has locked ends the command here instead of being
      // polled forever.
      auto waiting = askRunningAgent(global, {{"op", "sshRequests"}}).value("requests", client::Json::array());
      if (waiting.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // polling the agent, not a test
        continue;
      }
      for (const auto& request : waiting) {
        std::cout << "Allow " << request.value("program", "") << " to use “" << request.value("title", "")
                  << "” for " << request.value("host", "") << "? [o]nce, [s]ession, [N]o: " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) return;
        // Only the first letter counts, in either case; an empty line or any other letter is sent
        // as a refusal.
        const char c = line.empty() ? 'n' : static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        try {
          askRunningAgent(global, {{"op", "sshAnswer"},
                                   {"requestId", request.value("requestId", "")},
                                   {"allow", c == 'o' || c == 's'},
                                   {"forSession", c == 's'}});
        } catch (const UserError& e) {
          std::cerr << e.what() << "\n";
        }
      }
      // Answers piped in: done once they are used up.
      if (!terminal && std::cin.peek() == std::char_traits<char>::eof()) return;
    }
  });
});

}  // namespace
}  // namespace zqr::cli
