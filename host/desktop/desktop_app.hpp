#pragma once
#include <memory>
#include <string>

namespace zqr::bridge {
class Core;
}

namespace zqr::host {

class AssetTable;
class BioCommands;
class SingleInstance;
class UpdateCommands;

struct DesktopOptions {
  std::string apiBase;
  // Automation: once the page shows the core's version, write what it shows to this file.
  std::string smokeReport;
  // Test builds only: a file of page scripts separated by lines "//--", each an async function
  // body run in turn once the report's checks are done; a script answering "retry" runs again a
  // moment later. Their answers go into the report as "steps".
  std::string smokeSteps;
  // Quick unlock's store commands for the page (the core has its own bridge to them).
  std::shared_ptr<BioCommands> bio;
  // The self-updater's checks and install_update; the background checks start with the window.
  std::shared_ptr<const UpdateCommands> updates;
};

// Runs the window "main" until the user quits. Returns the process exit status; throws
// std::runtime_error when the app cannot be built.
int runDesktopApp(int& argc, char**& argv, const DesktopOptions& options, bridge::Core& core, const AssetTable& assets,
                  SingleInstance& instance);

}  // namespace zqr::host
