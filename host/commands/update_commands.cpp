/*
 * Turns updater results into page events or into text for the page. The checks and the install
 * each build a fresh Updater from settings_, so no offer is kept between calls, and an UpdateError
 * becomes wording instead of leaving the method.
 */
#include "commands/update_commands.hpp"

#include <thread>

namespace zqr::host {

void UpdateCommands::check_for_updates(bool interactive, const EmitEvent& emit) const {
  auto report = [&](const std::string& text) {
    if (interactive) emit("zqr-update-status", text);
  };
  if (!configured()) return report("Automatic updates aren't set up in this build yet.");
  std::optional<UpdateOffer> offer;
  try {
    offer = Updater(settings_).check();
  } catch (const UpdateError& e) {
    return report(std::string("Couldn't check for updates: ") + e.what());
  }
  if (!offer) return report("Zentrovale Vault " + settings_.currentVersion + " is the newest version.");
  nlohmann::ordered_json payload;
  payload["version"] = offer->version;
  payload["current"] = offer->current;
  // A release without notes still carries the key, as null.
  payload["notes"] = offer->notes ? nlohmann::ordered_json(*offer->notes) : nlohmann::ordered_json(nullptr);
  emit("zqr-update", payload);
}

std::string UpdateCommands::install_update() const {
  if (!configured()) return "Automatic updates aren't set up in this build.";
  try {
    Updater updater(settings_);
    // Checks again instead of reusing an announced offer, so the version installed is the one
    // current now.
    auto offer = updater.check();
    if (!offer) return "Zentrovale Vault is already up to date.";
    relaunch_(updater.install(*offer));
    return "The new version was installed but could not be started. Start Zentrovale Vault again to use it.";
  } catch (const UpdateError& e) {
    return e.what();
  }
}

void UpdateCommands::startBackgroundLoop(EmitEvent emit, std::chrono::seconds first, std::chrono::seconds period) const {
  if (!configured()) return;
  // The detached thread works on its own copy of this object, so it doesn't depend on the caller's
  // staying alive.
  std::thread([self = *this, emit = std::move(emit), first, period] {
    std::this_thread::sleep_for(first);
    for (;;) {
      self.check_for_updates(false, emit);
      std::this_thread::sleep_for(period);
    }
  }).detach();
}

}  // namespace zqr::host
