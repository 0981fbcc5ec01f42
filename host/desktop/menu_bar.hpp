#pragma once
// The menu bar (build_menu): the app menu, File, Edit, View and Window, with Ctrl where macOS has
// Command. Every item reports its id; the app decides what it does.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace zqr::host {

using MenuHandler = std::function<void(const std::string& id)>;

// The handler must outlive the menu.
GtkWidget* build_menu(GtkAccelGroup* accelerators, const MenuHandler* handler);

}  // namespace zqr::host
