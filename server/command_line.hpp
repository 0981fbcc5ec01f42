#pragma once
#include "config.hpp"

#include <optional>

namespace zqr::server {

// Reads the command line into a Config. Prints help or the error and returns the exit
// code to end with when the program should not start.
struct ParsedCommandLine {
  Config config;
  std::optional<int> exitCode;
};
ParsedCommandLine parseCommandLine(int argc, char **argv);

} // namespace zqr::server
