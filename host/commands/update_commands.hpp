#pragma once
// How the host drives the self-updater and what the page sees: check_for_updates (the menu's
// interactive check and the quiet background one), background_update_loop, and install_update.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "commands/menu_dispatch.hpp"
#include "updater/updater.hpp"

namespace zqr::host {

class UpdateCommands {
 public:
  // Starts the new program in place of this one; returns only if that failed.
  using Relaunch = std::function<void(const std::filesystem::path& program)>;

  UpdateCommands(UpdaterSettings settings, Relaunch relaunch)
      : settings_(std::move(settings)), relaunch_(std::move(relaunch)) {}

  bool configured() const { return updater_configured(settings_.publicKey); }

  // One check; blocks until the manifest is read. Only an interactive check reports failures and
  // "newest version"; a newer version is announced either way.
  void check_for_updates(bool interactive, const EmitEvent& emit) const;

  // Checks, downloads, verifies, installs and relaunches. Blocks; returns only on failure, with the
  // text the page shows.
  std::string install_update() const;

  // background_update_loop on a thread of its own (only when configured): a quiet check after
  // `first`, then `period` after the end of each check, for the life of the process.
  void startBackgroundLoop(EmitEvent emit, std::chrono::seconds first = std::chrono::seconds(20),
                           std::chrono::seconds period = std::chrono::seconds(21600)) const;

 private:
  UpdaterSettings settings_;
  Relaunch relaunch_;
};

}  // namespace zqr::host
