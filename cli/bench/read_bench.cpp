// Wall time of `zqr read` through the unlock agent: a fresh reference service on loopback, one
// account with one item, `zqr unlock` once, then many reads, each a whole program start as in a
// script's loop. Prints the figures and the machine's load.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "client/tests/service_process.hpp"
#include "runtime/tests/build_paths.hpp"

extern char** environ;

namespace {

// Feeds the input through a file because popen in read mode gives only the command's output. The
// file name depends on the process alone, so calls must not overlap. A command that cannot start
// gives an empty string.
std::string runCapture(const std::string& command, const std::string& input) {
  auto in = std::filesystem::temp_directory_path() / ("zqr-bench-in-" + std::to_string(::getpid()));
  std::ofstream(in) << input;
  std::string out;
  FILE* pipe = ::popen((command + " <" + in.string()).c_str(), "r");
  char buf[4096];
  for (size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (pipe) ::pclose(pipe);
  std::filesystem::remove(in);
  return out;
}

// Times one program from spawn to exit in milliseconds. The argument list and file actions are
// prepared before the clock starts, so only the program's own run is measured.
double readOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  // A failed read may end early and would make the figures look better, so the whole run stops
  // instead.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "zqr read failed\n";
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string zqr = zqr::build_paths::cliProgram;
  // The server is found beside the command's folder: /b/cli/zqr leads to
  // /b/server/zentrovale-server.
  const auto server = std::filesystem::path(zqr).parent_path().parent_path() / "server" / "zentrovale-server";
  zqr::testing::ServiceProcess service({}, server.string());
  // Holds both the store and, through XDG_RUNTIME_DIR, the agent's socket, which keeps the run
  // apart from an agent the user already has. The variables set below are inherited by every
  // program started here.
  const auto work = zqr::testing::tempFolder("zqr-bench-cli");
  ::setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
  ::setenv("ZQR_KDF", "1:8388608", 1);  // a quick sign-up; reads through the agent never derive keys
  const std::string base = zqr + " --api " + service.apiBase() + " --data-dir " + (work / "store").string();
  runCapture(base + " signup --email bench@example.com --name Bench --password-stdin", "pw-1\n");
  std::string vaults = runCapture(base + " vault list --password-stdin", "pw-1\n");
  // Takes the first field of the first line, up to the tab, as the vault's id.
  const std::string vault = vaults.substr(0, vaults.find('\t'));
  runCapture(base + " item create --vault " + vault + " --password-stdin",
             "pw-1\n{\"type\":\"login\",\"title\":\"Database\",\"fields\":{\"password\":\"s3cret\"}}");
  // From here an agent holds the unlocked vault, so the timed reads need no password.
  runCapture(base + " unlock --password-stdin", "pw-1\n");

  // Service address and store must match those given to unlock, since the socket's name is derived
  // from both; otherwise the read would not find the agent.
  const std::vector<std::string> args = {zqr, "--api", service.apiBase(), "--data-dir", (work / "store").string(),
                                         "read", "zqr://Private/Database/password"};
  for (int i = 0; i < 5; ++i) readOnce(args);  // warm caches
  std::vector<double> ms;
  for (int i = 0; i < calls; ++i) ms.push_back(readOnce(args));
  // The agent runs on after unlock, so it is told to end while its socket still exists; removing
  // the folder first would cut it off.
  runCapture(base + " lock", "");
  std::filesystem::remove_all(work);

  // Median and p95 are picked by position, which needs sorted times: with 200 calls they are the
  // entries at index 100 and 190, and the last entry is the maximum.
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::cout << "zqr read through the agent, " << calls << " calls\n"
            << "  median " << ms[ms.size() / 2] << " ms, p95 " << ms[ms.size() * 95 / 100] << " ms, mean "
            << sum / static_cast<double>(ms.size()) << " ms, max " << ms.back() << " ms\n"
            << "  load average: " << load << " (" << std::thread::hardware_concurrency() << " cores)\n";
  return 0;
}
