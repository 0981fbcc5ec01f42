/*
 * Collects the set-up functions that command files hand over before main starts, then runs them on
 * the app once setupCommands is called.
 */
#include "command_registry.hpp"

#include <vector>

namespace zqr::cli {
namespace {
// A static inside the function is built on first use, so registrations from other files work
// whatever order their statics start in.
std::vector<CommandSetup>& registry() {
  static std::vector<CommandSetup> setups;
  return setups;
}
}  // namespace

CommandRegistration::CommandRegistration(CommandSetup setup) { registry().push_back(std::move(setup)); }

CLI::App* commandGroup(CLI::App& app, const std::string& name, const std::string& description) {
  for (auto* existing : app.get_subcommands({}))
    if (existing->get_name() == name) return existing;
  auto* group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  return group;
}

void setupCommands(CLI::App& app, GlobalOptions& options) {
  for (auto& setup : registry()) setup(app, options);
}

}  // namespace zqr::cli
