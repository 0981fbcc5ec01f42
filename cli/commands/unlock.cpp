// zqr unlock, zqr lock: start the unlock agent (or find it running) and stop it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <iostream>

#include "agent/agent_client.hpp"
#include "agent/agent_protocol.hpp"
#include "agent/agent_server.hpp"
#include "client_session.hpp"
#include "crypto/kdf.hpp"

namespace zqr::cli {
namespace {

struct UnlockArgs {
  std::string email;
  std::string timeout = "10m";
  bool passwordStdin = false;
};

// "90s", "10m", "1h", or a bare number of minutes.
std::chrono::milliseconds parseIdle(const std::string& text) {
  std::size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
  }
  const std::string unit = used < text.size() ? text.substr(used) : "m";
  long long seconds = unit == "s" ? value : unit == "m" ? value * 60 : unit == "h" ? value * 3600 : -1;
  if (value <= 0 || seconds <= 0 || seconds > 24 * 3600)
    throw CLI::ValidationError("--timeout", "an idle time such as 90s, 10m or 1h (at most 24h)");
  return std::chrono::seconds(seconds);
}

// The background half: signs in (asking on this terminal or stdin), detaches, listens, and
// reports "ok" or the reason it failed through `report`.
[[noreturn]] void becomeAgent(const GlobalOptions& global, const UnlockArgs& args, int report) {
  try {
    ClientSession session(global);
    SecretInput input(args.passwordStdin);
    session.unlock(input, args.email);
    ::setsid();  // out of the terminal's session: closing the shell does not end it
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    if (null > STDERR_FILENO) ::close(null);
    agent::AgentSettings settings;
    settings.socket = agent::socketPath(global, true);
    settings.idle = parseIdle(args.timeout);
    agent::AgentServer server(session, settings);
    server.listen();
    std::error_code ignored;
    std::filesystem::remove(agent::lockedNotePath(settings.socket), ignored);
    if (::write(report, "ok", 2) < 0) {
    }
    ::close(report);
    server.run();
    session.lock();
    ::_exit(0);  // the server's coroutines die with the process, after the keys were wiped
  } catch (const std::exception& e) {
    const std::string text = e.what();
    if (::write(report, text.data(), text.size()) < 0) {
    }
  }
  ::_exit(1);
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<UnlockArgs>();
  auto* unlock = app.add_subcommand(
      "unlock", "Unlock once for scripts: start an agent that keeps this account unlocked until it is idle");
  unlock->add_option("--timeout", args->timeout, "Lock after this long without use: 90s, 10m, 1h")
      ->capture_default_str();
  unlock->add_option("--email", args->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(unlock, args->passwordStdin);
  unlock->callback([args, &global] {
    parseIdle(args->timeout);  // bad usage and an unsafe folder fail before the password is asked for
    agent::socketPath(global, true);
    if (auto running = agent::askAgent(global, {}, {{"op", "ping"}})) {
      const auto held = running->value("email", std::string());
      if (!args->email.empty() &&
          crypto::normaliseEmail(args->email).view() != crypto::normaliseEmail(held).view())
        throw UserError("The agent holds " + held + ". Run “zqr lock” first.");
      std::cerr << "Already unlocked (" << held << ").\n";
      return;
    }
    std::cout.flush();
    std::cerr.flush();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw UserError("Cannot start the agent.");
    // Forked before the core starts its threads; the child asks for the password itself.
    const pid_t pid = ::fork();
    if (pid < 0) throw UserError("Cannot start the agent.");
    if (pid == 0) {
      ::close(report[0]);
      becomeAgent(global, *args, report[1]);
    }
    ::close(report[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      said.append(buf, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    if (said != "ok") {
      ::waitpid(pid, nullptr, 0);
      throw UserError(said.empty() ? "The agent did not start." : said);
    }
    std::cerr << "Unlocked. Locks after " << agent::describeIdle(parseIdle(args->timeout))
              << " without use, or with “zqr lock”.\n";
  });

  auto* lock = app.add_subcommand("lock", "Lock: stop the unlock agent and end any session this device holds");
  lock->callback([&global] {
    try {
      agent::askAgent(global, {}, {{"op", "lock"}});
    } catch (const UserError&) {
      // The agent may exit before its answer arrives; it is gone either way.
    }
    // Commands without the agent sign in for their own work and sign out at its end, so no
    // other session or key outlives a command.
    std::cerr << "Locked.\n";
  });
});

}  // namespace
}  // namespace zqr::cli
