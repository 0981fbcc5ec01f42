#include "command_registry.hpp"

#include <vector>

namespace zqr::cli {
namespace {
std::vector<CommandSetup>& registry() {
  static std::vector<CommandSetup> setups;
  return setups;
}
}  // namespace

CommandRegistration::CommandRegistration(CommandSetup setup) { registry().push_back(std::move(setup)); }

void setupCommands(CLI::App& app, GlobalOptions& options) {
  for (auto& setup : registry()) setup(app, options);
}

}  // namespace zqr::cli
