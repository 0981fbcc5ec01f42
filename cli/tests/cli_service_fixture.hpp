#pragma once
// A reference service on loopback and a scratch folder of device stores, for tests that run the
// built zqr program as a user would: `zqr(device, args, stdin)` runs it with that device's store.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "client/tests/service_process.hpp"
#include "runtime/tests/build_paths.hpp"

namespace zqr::cli::testing {

using nlohmann::json;

inline std::string serverPath() { return zqr::build_paths::serverProgram; }

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Result {
  int exit = -1;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zqr::testing::ServiceProcess::available(serverPath())) GTEST_SKIP() << "zentrovale-server is not built";
    work = zqr::testing::tempFolder("zqr-cli");
    service = std::make_unique<zqr::testing::ServiceProcess>(serviceArgs(), serverPath());
    ::setenv("ZQR_KDF", "1:8388608", 1);  // small Argon2id parameters for new accounts
  }
  void TearDown() override {
    if (!runtime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    service.reset();
    if (!work.empty()) std::filesystem::remove_all(work);
  }

  // Gives this test its own runtime folder (XDG_RUNTIME_DIR), where the agents put their sockets.
  void useOwnRuntimeFolder() {
    runtime = work / "run";
    std::filesystem::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }

  // Extra arguments for the service; called once `work` exists, so files it names can live there.
  virtual std::vector<std::string> serviceArgs() { return {}; }

  std::string base(const std::string& device) const {
    return std::string(zqr::build_paths::cliProgram) + " --api " + service->apiBase() + " --data-dir " + (work / device).string();
  }

  // Runs zqr with `args`; `input` is written to its stdin up front.
  Result zqr(const std::string& device, const std::string& args, const std::string& input = "") {
    return shell(base(device) + " " + args, input);
  }

  // Runs a shell command line, capturing what it prints.
  Result shell(const std::string& command, const std::string& input = "") {
    auto in = work / "stdin", out = work / "stdout", err = work / "stderr";
    std::ofstream(in, std::ios::binary) << input;
    std::string cmd = command + " <" + in.string() + " >" + out.string() + " 2>" + err.string();
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  // Runs zqr while feeding stdin line by line: `lines` (the password) now, the mailed code once it exists.
  Result zqrWithMailedCode(const std::string& device, const std::string& args, const std::string& email,
                           const std::string& lines = "pw-1\n") {
    auto out = work / "stdout", err = work / "stderr";
    std::string cmd = base(device) + " " + args + " >" + out.string() + " 2>" + err.string();
    auto before = service->mailsTo(email);
    std::FILE* pipe = ::popen(cmd.c_str(), "w");
    std::fputs(lines.c_str(), pipe);
    std::fflush(pipe);
    for (int i = 0; i < 500 && service->mailsTo(email) == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::fputs((service->latestCode(email) + "\n").c_str(), pipe);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  std::unique_ptr<zqr::testing::ServiceProcess> service;
  std::filesystem::path work;
  std::filesystem::path runtime;  // with useOwnRuntimeFolder()
};

}  // namespace zqr::cli::testing
