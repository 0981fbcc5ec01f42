#pragma once
// What a menu item does once activated (handle_menu_event), apart from the predefined items the
// toolkit handles itself.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace zqr::host {

// Host → page event. Ordered, so a payload's members reach the page in the order they were set.
using EmitEvent = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// The ids whose activation becomes the page event "zqr-command".
bool isPageCommand(const std::string& id);

// "updates" starts the interactive update check (`checkForUpdates`); a page command is emitted as
// "zqr-command"; anything else is left to the toolkit. Returns true when the id was handled here.
bool handle_menu_event(const std::string& id, const EmitEvent& emit, const std::function<void()>& checkForUpdates);

}  // namespace zqr::host
