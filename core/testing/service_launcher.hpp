#pragma once
// Test support: runs the built reference service (zentrovale-server) as a child process on a
// loopback port, with its data folder and log file, and stops, kills and restarts it. The
// service suites (server/tests) and the client, bridge and command-line suites all start
// their services through this one launcher.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zqr::testing {

// A fresh folder under the system's temporary directory, named `prefix`-pid-random.
std::filesystem::path tempFolder(const std::string& prefix);

class ServiceLauncher {
 public:
  struct Options {
    std::string program;             // the zentrovale-server binary
    std::filesystem::path dataDir;   // --data
    std::filesystem::path logFile;   // the service's stderr (its request log), appended to
    std::vector<std::string> args;   // further command-line options
  };
  explicit ServiceLauncher(Options options);
  // SIGKILL: a graceful stop would wait for a client's idle keep-alive connections to close.
  ~ServiceLauncher();
  ServiceLauncher(const ServiceLauncher&) = delete;
  ServiceLauncher& operator=(const ServiceLauncher&) = delete;

  // Starts the service listening on `listen` ("127.0.0.1:0" for a free port) and waits for the
  // line that names the bound address; throws with the log when it does not come.
  void start(const std::string& listen = "127.0.0.1:0");
  // Ends the process at once, as a power cut would, and waits for it; its data stays.
  void kill9();
  // Asks the process to stop (SIGTERM) and waits for it.
  void terminate();
  bool running() const { return pid_ > 0; }

  int pid() const { return pid_; }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const Options& options() const { return options_; }
  std::string log() const;  // what the service wrote to stderr so far

 private:
  void signalAndWait(int signal);

  Options options_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zqr::testing
