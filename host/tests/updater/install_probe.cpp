// zqr-update-probe ROOT MANIFEST_URL PUBLIC_KEY CURRENT_VERSION [ARGS...]: runs install_update on a
// portable installation as the desktop app would, relaunching into the new version with ARGS, so
// tests can watch a whole install in its own process, or kill it half-way.
#include <iostream>

#include "commands/update_commands.hpp"

int main(int argc, char** argv) {
  using namespace zqr::host;
  if (argc < 5) return 2;
  std::vector<std::string> args(argv + 5, argv + argc);
  // An empty ROOT: the installation this program runs from, as in the app.
  UpdateCommands updates(UpdaterSettings{.manifestUrl = argv[2], .publicKey = argv[3], .currentVersion = argv[4],
                                         .installRoot = argv[1]},
                         [&](const std::filesystem::path& program) { relaunch(program, args); });
  std::cout << updates.install_update() << std::endl;
  return 1;
}
