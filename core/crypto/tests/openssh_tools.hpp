#pragma once
// Test support for SSH keys: running OpenSSH's tools, reading what they write, a private temp folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zqr::ssh_testing {

struct CommandResult {
  int status = -1;
  std::string out;
};

// Runs a shell command and keeps its standard output (standard error is dropped).
inline CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first `count` whitespace-separated fields of a line, joined by single spaces.
inline std::string firstFields(const std::string& line, int count) {
  std::istringstream in(line);
  std::string word, out;
  for (int i = 0; i < count && in >> word; ++i) out += (i ? " " : "") + word;
  return out;
}

// A fixture with a fresh private folder and keys made by ssh-keygen; skips without OpenSSH's client.
class OpenSshFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runCommand("command -v ssh-keygen").status != 0) GTEST_SKIP() << "ssh-keygen is not installed (openssh-client)";
    char pattern[] = "/tmp/zqr-ssh-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // A file made by `command`, which names it {key}; returns its path.
  std::filesystem::path make(const std::string& name, const std::string& command) {
    std::filesystem::path key = dir_ / name;
    std::string line = command;
    line.replace(line.find("{key}"), 5, key.string());
    EXPECT_EQ(runCommand(line).status, 0) << line;
    return key;
  }
  std::filesystem::path dir_;
};

}  // namespace zqr::ssh_testing
