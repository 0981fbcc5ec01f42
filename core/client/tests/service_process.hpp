#pragma once
// The reference service as the client-side suites use it: the shared launcher on a free loopback
// port with a fresh data directory, restartable on the same address, and the device codes it
// mails into its outbox.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/service_launcher.hpp"
#include "runtime/tests/build_paths.hpp"

namespace zqr::testing {

class ServiceProcess {
 public:
  static std::string defaultPath() { return zqr::build_paths::serverProgram; }
  static bool available(const std::string& program = defaultPath()) {
    return !program.empty() && std::filesystem::exists(program);
  }

  explicit ServiceProcess(std::vector<std::string> extra = {}, std::string program = defaultPath())
      : data_(tempFolder("zqr-service")),
        launcher_({.program = std::move(program),
                   .dataDir = data_ / "data",
                   .logFile = data_ / "service.log",
                   .args = std::move(extra)}) {
    launcher_.start();
  }
  ~ServiceProcess() {
    launcher_.kill9();
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }
  // Stops the service and keeps its data: clients see a service that cannot be reached.
  void stop() { launcher_.kill9(); }
  // Starts it again on the same address with the same data.
  void start() { launcher_.start("127.0.0.1:" + std::to_string(launcher_.port())); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  std::string apiBase() const { return launcher_.origin() + "/api"; }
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
  std::filesystem::path data_;
  ServiceLauncher launcher_;
};

}  // namespace zqr::testing
