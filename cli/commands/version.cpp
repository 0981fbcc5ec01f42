/*
 * Adds the version subcommand, which prints the product name and version on one line without
 * opening a session.
 */
#include <iostream>

#include "command_registry.hpp"
#include "version.hpp"

namespace {
zqr::cli::CommandRegistration reg([](CLI::App& app, zqr::cli::GlobalOptions&) {
  app.add_subcommand("version", "Print the program's version")->callback([] {
    std::cout << zqr::kProductName << " " << zqr::productVersion() << "\n";
  });
});
}  // namespace
