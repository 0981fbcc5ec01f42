/*
 * Routes an activated menu id to the update check, to a page event or back to the caller; "lock",
 * for example, is emitted as event "zqr-command" with payload "lock".
 */
#include "commands/menu_dispatch.hpp"

#include <array>

namespace zqr::host {

bool isPageCommand(const std::string& id) {
  static const std::array<const char*, 6> ids = {"new", "quick", "lock", "settings", "generator", "sidebar"};
  for (const char* c : ids) {
    if (id == c) return true;
  }
  return false;
}

bool handle_menu_event(const std::string& id, const EmitEvent& emit, const std::function<void()>& checkForUpdates) {
  if (id == "updates") {
    checkForUpdates();
    return true;
  }
  if (isPageCommand(id)) {
    emit("zqr-command", id);
    return true;
  }
  return false;
}

}  // namespace zqr::host
