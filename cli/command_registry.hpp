#pragma once
// Sub-commands register themselves at static-initialisation time:
//
//   static zqr::cli::CommandRegistration reg([](CLI::App& app, zqr::cli::GlobalOptions& g) {
//     auto* cmd = app.add_subcommand("generate", "Generate a password");
//     ...
//     cmd->callback([&] { ... });
//   });
//
// A callback reports failure by throwing zqr::cli::UserError (exit 1) or CLI11's errors (exit 2).
#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zqr::cli {

// Options every command can read; filled by main before callbacks run.
struct GlobalOptions {
  std::string api;      // --api, default ZQR_API, else http://127.0.0.1:8080/api
  std::string dataDir;  // --data-dir, default the user's data folder
  // Arguments after the first "--", kept away from option parsing: the program `zqr run` starts.
  std::vector<std::string> afterDashes;
};

// An error the user can fix: its message is printed and the exit status is 1.
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using CommandSetup = std::function<void(CLI::App&, GlobalOptions&)>;

struct CommandRegistration {
  explicit CommandRegistration(CommandSetup setup);
};

// A command group several files add sub-commands to (`zqr vault list` and `zqr vault share` live
// apart): the existing one, or a new one that needs a sub-command.
CLI::App* commandGroup(CLI::App& app, const std::string& name, const std::string& description);

// Calls every registered setup on `app`.
void setupCommands(CLI::App& app, GlobalOptions& options);

}  // namespace zqr::cli
