// The child process behind ServiceLauncher: fork, exec with stdout on a pipe and stderr on the
// log file, and the first stdout line read for the bound port.
#include "testing/service_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zqr::testing {

std::filesystem::path tempFolder(const std::string& prefix) {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

ServiceLauncher::ServiceLauncher(Options options) : options_(std::move(options)) {
  // A service that closes a connection mid-upload (a body over its limit) must fail that
  // request, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
}

ServiceLauncher::~ServiceLauncher() { kill9(); }

void ServiceLauncher::start(const std::string& listen) {
  if (pid_ > 0) return;
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {options_.program, "--listen", listen, "--data", options_.dataDir.string()};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  const std::string logFile = options_.logFile.string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) ::dup2(log, STDERR_FILENO);
    ::close(out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(^listening on http://127\.0\.0\.1:(\d+)$)"))) {
    kill9();
    throw std::runtime_error("service did not start: '" + line + "'\n" + log());
  }
  port_ = std::stoi(m[1]);
}

void ServiceLauncher::signalAndWait(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ServiceLauncher::kill9() { signalAndWait(SIGKILL); }
void ServiceLauncher::terminate() { signalAndWait(SIGTERM); }

std::string ServiceLauncher::log() const {
  std::ifstream in(options_.logFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zqr::testing
