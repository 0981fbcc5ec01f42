// zqr run: start a program with the secrets its environment refers to, masking them in what it
// prints, and exit with its status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include "agent/agent_client.hpp"
#include "org_lookup.hpp"
#include "references/secret_masker.hpp"
#include "references/secret_reference.hpp"

// POSIX leaves it to the program to declare this variable; it is the list of "NAME=value" strings
// this process was started with.
extern char** environ;

namespace zqr::cli {
namespace {

// `command` is not bound to an option: the callback fills it from the arguments the parser left
// over.
struct RunArgs : UnlockFlags {
  std::vector<std::string> envFiles;
  bool noMasking = false;
  std::vector<std::string> command;
};

// KEY=VALUE lines; blank lines and # comments are skipped, "export " and quotes around the
// value are allowed.
void readEnvFile(const std::string& path, std::map<std::string, std::string>& env) {
  std::ifstream in(path);
  if (!in) throw UserError("Cannot read " + path + ".");
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // getline leaves the carriage return of a CRLF file on the line, where it would become part of
    // the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line.erase(0, start);
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    const auto eq = line.find('=');
    // A line without "=" or with nothing before it stops the whole command, and names the file and
    // the line, counted from 1 with blanks and comments included.
    if (eq == std::string::npos || eq == 0)
      throw UserError(path + ":" + std::to_string(number) + ": expected KEY=VALUE.");
    std::string value = line.substr(eq + 1);
    // Only a matching pair of quotes is taken off, and nothing inside it is unescaped. The size
    // check keeps a lone quote, which is both first and last character, from counting as a pair.
    // `export TOKEN="a=b"` gives TOKEN the value a=b, since the split is at the first "=".
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // Replaces an earlier value of the same name, whether it came from this file, a previous one
    // or the inherited environment.
    env[line.substr(0, eq)] = value;
  }
}

// Global because a signal handler can be given no argument of ours. It stays -1 until the fork.
pid_t child = -1;

// Signals someone sent us (kill, a supervisor) go on to the program. Those from the terminal
// (Ctrl-C) already reach it, as it shares our process group.
void forward(int sig, siginfo_t* info, void*) {
  // On Linux si_code is zero or below when a process sent the signal and above zero when the
  // kernel did. The test on `child` matters because kill with -1 would signal every process it may
  // reach, and with 0 our whole group.
  if (child > 0 && info && info->si_code <= 0) ::kill(child, sig);
}

void forwardSignals() {
  struct sigaction sa {};
  sa.sa_sigaction = forward;
  // SA_SIGINFO selects the three-argument handler that receives si_code. SA_RESTART resumes
  // interrupted reads and waits, but poll is never resumed, which is why pump handles EINTR
  // itself.
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGWINCH, SIGCONT})
    ::sigaction(sig, &sa, nullptr);
}

// write may take only part of the text, so this goes on from where it stopped and retries after a
// signal. Any other failure gives false, possibly with part of the text already written.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the program's output and errors to ours through a masker each until both end.
void pump(int outFd, int errFd, const std::vector<std::string>& secrets) {
  // Output and errors each have a masker, so a secret that is split between two reads of one
  // stream isn't broken up by text from the other.
  SecretMasker outMask(secrets), errMask(secrets);
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  SecretMasker* masks[2] = {&outMask, &errMask};
  const int targets[2] = {STDOUT_FILENO, STDERR_FILENO};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream has fd -1, which poll ignores. A hang-up can come without POLLIN, and must
      // still lead to a read, as that is how the end is noticed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // End of file and read errors both end the stream. finish() is written out first, so that
      // text the masker still holds is not lost, and the loop stops once both streams have ended.
      if (n <= 0) {
        writeAll(targets[i], masks[i]->finish());
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      writeAll(targets[i], masks[i]->feed(std::string_view(buf, static_cast<std::size_t>(n))));
    }
  }
  // The buffer held the program's output before masking, so it may contain secrets.
  crypto::wipeMemory(buf, sizeof buf);
}

// Runs the program and answers its exit status (128 + N when signal N ended it).
int runProgram(const std::vector<std::string>& command, std::vector<std::string>& envText,
               const std::vector<std::string>& secrets, bool mask) {
  // Both arrays point into the strings of `command` and `envText`, which must not change before
  // the exec, and both need the closing null pointer.
  std::vector<char*> argv, envp;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The `failed` pipe tells the parent whether the exec worked. It closes on exec, so success
  // makes the parent read end of file, while a failed exec sends its errno through it. The other
  // two pipes are made only for masking.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, failed[2];
  if (::pipe2(failed, O_CLOEXEC) != 0 || (mask && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)))
    throw UserError("Cannot start " + command.front() + ".");
  // Anything of ours still buffered should appear before the program's output.
  std::cout.flush();
  std::cerr.flush();
  child = ::fork();
  if (child < 0) throw UserError("Cannot start " + command.front() + ".");
  if (child == 0) {
    // dup2 copies don't inherit close-on-exec, so the program keeps its new output and error while
    // the original pipe ends vanish at the exec.
    if (mask) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    // Saved at once, because the write below may change errno.
    const int why = errno;
    if (::write(failed[1], &why, sizeof why) < 0) {
    }
    ::_exit(127);
  }
  // Installed only in the parent, after the fork. Ctrl-C reaches both processes: the handler keeps
  // this one alive to collect the status and leaves the reaction to the program.
  forwardSignals();
  ::close(failed[1]);
  // The parent has to give up its write ends, or pump would never see the streams end.
  if (mask) {
    ::close(out[1]);
    ::close(err[1]);
    // Comes before waitpid: a program that fills a pipe nobody reads would block, and the wait
    // would never return.
    pump(out[0], err[0], secrets);
  }
  int why = 0;
  // Returns a full int only if the exec failed. It can end because the parent closed its own write
  // end above.
  const bool execFailed = ::read(failed[0], &why, sizeof why) == sizeof why;
  ::close(failed[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (execFailed) {
    std::cerr << "Cannot run " << command.front() << ": " << std::strerror(why) << "\n";
    return 127;
  }
  // A program ended by SIGTERM, signal 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<RunArgs>();
  auto* run = app.add_subcommand(
      "run", "Run a program with secret references in its environment replaced by their values: zqr run -- CMD ARGS");
  run->add_option("--env-file", args->envFiles, "KEY=VALUE lines to add to the environment (may repeat)");
  run->add_flag("--no-masking", args->noMasking, "Show secrets in the program's output as they are");
  addUnlockFlags(run, *args);
  // Everything from the program's name on is the program's own (its flags too), so option
  // parsing stops at the first positional argument or at "--".
  run->prefix_command();
  run->callback([args, run, &global] {
    args->command = run->remaining();
    // Arguments after "--" were set aside in `global` and are added behind what the parser left
    // over, so both ways of writing the command give one list.
    args->command.insert(args->command.end(), global.afterDashes.begin(), global.afterDashes.end());
    global.afterDashes.clear();  // taken: main() refuses arguments after -- that nobody took
    if (args->command.empty()) throw UserError("Name the program to run after --, for example: zqr run -- ./deploy.sh");
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      if (auto eq = entry.find('='); eq != std::string_view::npos)
        env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    // Files are read in the order given, after the inherited environment, so the later source wins
    // for a name that occurs twice.
    for (const auto& file : args->envFiles) readEnvFile(file, env);
    std::vector<std::string> names, references;
    // `names` and `references` grow together, so values[i] belongs to names[i]. parseReference is
    // called only to make a malformed reference fail before resolving starts.
    for (const auto& [name, value] : env) {
      if (!isSecretReference(value)) continue;
      parseReference(value);
      names.push_back(name);
      references.push_back(value);
    }
    auto values = agent::resolve(global, args->email, args->passwordStdin, references);
    for (std::size_t i = 0; i < names.size(); ++i) env[names[i]] = values[i];
    std::vector<std::string> envText;
    // Each value is wiped from the map once it has been copied into its "NAME=value" string, which
    // leaves `envText` and `values` as the copies to clear later.
    for (auto& [name, value] : env) {
      envText.push_back(name + "=" + value);
      crypto::wipeMemory(value.data(), value.size());
    }
    // Both lists must stay intact until this returns: the program's environment is built from
    // `envText`, and the maskers look for `values`.
    const int status = runProgram(args->command, envText, values, !args->noMasking);
    for (auto& e : envText) crypto::wipeMemory(e.data(), e.size());
    for (auto& v : values) crypto::wipeMemory(v.data(), v.size());
    std::cout.flush();
    // std::exit does not run the destructors of local variables, so the wiping above has to be
    // done by hand before it. The program's status becomes our own.
    std::exit(status);
  });
});

}  // namespace
}  // namespace zqr::cli
