#include "commands/menu_dispatch.hpp"

#include <array>

#include "app_identity.hpp"

namespace zqr::host {

bool isPageCommand(const std::string& id) {
  static const std::array<const char*, 6> ids = {"new", "quick", "lock", "settings", "generator", "sidebar"};
  for (const char* c : ids) {
    if (id == c) return true;
  }
  return false;
}

void check_for_updates(bool interactive, const EmitEvent& emit) {
  // Without a key no check runs, so nothing can be announced; only a person who asked hears why.
  bool configured = std::string(kUpdaterPubkey).find_first_not_of(" \t\r\n") != std::string::npos;
  if (!configured && interactive) emit("zqr-update-status", "Automatic updates aren't set up in this build yet.");
}

bool handle_menu_event(const std::string& id, const EmitEvent& emit) {
  if (id == "updates") {
    check_for_updates(true, emit);
    return true;
  }
  if (isPageCommand(id)) {
    emit("zqr-command", id);
    return true;
  }
  return false;
}

}  // namespace zqr::host
