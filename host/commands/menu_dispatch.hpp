#pragma once
// What a menu item does once activated (handle_menu_event), apart from the predefined items the
// toolkit handles itself.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace zqr::host {

using EmitEvent = std::function<void(const std::string& event, const nlohmann::json& payload)>;

// The ids whose activation becomes the page event "zqr-command".
bool isPageCommand(const std::string& id);

// "updates" runs the interactive update check; a page command is emitted as "zqr-command";
// anything else is left to the toolkit. Returns true when the id was handled here.
bool handle_menu_event(const std::string& id, const EmitEvent& emit);

// The interactive check of this build, which carries no updater key.
void check_for_updates(bool interactive, const EmitEvent& emit);

}  // namespace zqr::host
