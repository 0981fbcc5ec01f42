#pragma once
// Runs the built reference service (zentrovale-server) on a free loopback port with a fresh
// data directory, and reads the device codes it mails into its outbox.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tests/build_paths.hpp"

namespace zqr::testing {

inline std::filesystem::path tempFolder(const std::string& prefix) {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

class ServiceProcess {
 public:
  static std::string defaultPath() { return zqr::build_paths::serverProgram; }
  static bool available(const std::string& program = defaultPath()) {
    return !program.empty() && std::filesystem::exists(program);
  }

  explicit ServiceProcess(std::vector<std::string> extra = {}, std::string program = defaultPath())
      : data_(tempFolder("zqr-service")), extra_(std::move(extra)), program_(std::move(program)) {
    launch("127.0.0.1:0");
  }
  ~ServiceProcess() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }
  // Stops the service and keeps its data: clients see a service that cannot be reached.
  void stop() {
    if (pid_ <= 0) return;
    // Killed outright: a graceful stop would wait for the client's idle keep-alive
    // connections to time out.
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Starts it again on the same address with the same data.
  void start() {
    if (pid_ > 0) return;
    launch(origin_.substr(std::string("http://").size()));
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  std::string apiBase() const { return origin_ + "/api"; }
  std::filesystem::path outbox() const { return data_ / "data" / "outbox"; }
  std::filesystem::path database() const { return data_ / "data" / "zentrovale.db"; }

  // The code in the newest message to `email`, waiting briefly for it to be written.
  std::string latestCode(const std::string& email, std::size_t skip = 0) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
      // By name: the outbox names messages by their sending time in milliseconds, finer than
      // the file system's modification times, which two mails of one request can share.
      std::vector<std::pair<std::string, std::string>> mails;
      std::error_code ec;
      for (auto& entry : std::filesystem::directory_iterator(outbox(), ec)) {
        if (entry.path().extension() != ".eml") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(email) != std::string::npos) mails.emplace_back(entry.path().filename().string(), text.str());
      }
      std::sort(mails.begin(), mails.end());
      if (mails.size() > skip) {
        std::smatch m;
        const auto& text = mails.back().second;
        if (std::regex_search(text, m, std::regex(R"(\b(\d{6})\b)"))) return m[1];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("no code mailed to " + email);
  }
  std::size_t mailsTo(const std::string& email) const {
    std::size_t n = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(outbox(), ec)) {
      // Only whole messages: the outbox writes each to a temporary file first and renames it, and
      // counting that file would let a caller read the newest .eml (an older mail) as the new one.
      if (entry.path().extension() != ".eml") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find(email) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  void launch(const std::string& listen) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      std::string log = (data_ / "service.log").string();
      std::FILE* err = std::fopen(log.c_str(), "a");
      if (err) ::dup2(::fileno(err), STDERR_FILENO);
      ::close(out[0]);
      std::vector<std::string> args = {program_, "--listen", listen, "--data", (data_ / "data").string()};
      args.insert(args.end(), extra_.begin(), extra_.end());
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
    if (!std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+))"))) throw std::runtime_error("service did not start: " + line);
    origin_ = m[1];
  }

  std::filesystem::path data_;
  std::vector<std::string> extra_;
  std::string program_;
  pid_t pid_ = -1;
  std::string origin_;
};

}  // namespace zqr::testing
