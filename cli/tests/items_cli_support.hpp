/*
 * Builds a shell pipeline that feeds stdin through printf, reads stdout from a pipe and collects
 * stderr in a temporary file.
 */
#pragma once
// Runs the built zqr program and captures what it prints and how it exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>

#include "runtime/tests/build_paths.hpp"

namespace zqr::cli::testing {

struct RunResult {
  // Stays -1 if the shell cannot be started or does not exit normally.
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `input`, when given, is fed to the program's standard input.
inline RunResult runZqr(std::initializer_list<std::string> args, const std::string& input = {}) {
  const std::string errFile = ::testing::TempDir() + "zqr-cli-err-" + std::to_string(::getpid());
  std::string cmd = shellQuote(zqr::build_paths::cliProgram);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  // A pipeline reports its last command's status, so the program must come after printf.
  cmd = "printf %s " + shellQuote(input) + " | " + cmd + " 2>" + shellQuote(errFile);
  RunResult r;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
  // Waits for the shell to end, so the error file is complete before it is read.
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(errFile);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  std::remove(errFile.c_str());
  return r;
}

}  // namespace zqr::cli::testing
