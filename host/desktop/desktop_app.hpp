#pragma once
#include <string>

namespace zqr::bridge {
class Core;
}

namespace zqr::host {

class AssetTable;
class SingleInstance;

struct DesktopOptions {
  std::string apiBase;
  // Automation: once the page shows the core's version, write what it shows to this file.
  std::string smokeReport;
};

// Runs the window "main" until the user quits. Returns the process exit status; throws
// std::runtime_error when the app cannot be built.
int runDesktopApp(int& argc, char**& argv, const DesktopOptions& options, bridge::Core& core, const AssetTable& assets,
                  SingleInstance& instance);

}  // namespace zqr::host
