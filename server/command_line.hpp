#pragma once
#include "config.hpp"

#include <optional>
#include <string>

namespace zqr::server {

// Reads the command line into a Config. Prints help or the error and returns the exit
// code to end with when the program should not start.
// An operator's command run instead of the service (`zentrovale-server files migrate ...`).
enum class OperatorCommand { None, FilesMigrate, Backup, Restore, Verify };

struct ParsedCommandLine {
  Config config;
  std::optional<int> exitCode;
  OperatorCommand command = OperatorCommand::None;
  std::string filesTarget; // files migrate --to
  std::string backupFile;  // backup --out, restore FILE, verify FILE
};
ParsedCommandLine parseCommandLine(int argc, char **argv);

} // namespace zqr::server
