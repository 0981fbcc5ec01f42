/*
 * Builds the GTK menu bar from tables of literal items, with one submenu call for each top-level
 * menu. An item's id travels with its widget: submenu attaches it as object data, and activated
 * reads it back and passes it to the one shared handler, whether the item was clicked or its
 * shortcut pressed. The shortcuts work only in a window to which the caller adds the accelerator
 * group.
 */
#include "desktop/menu_bar.hpp"

namespace zqr::host {
namespace {
struct Item {
  const char* id;  // nullptr: separator
  const char* title;
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  bool enabled = true;
};

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

// Does nothing for a null handler pointer or an item without an id. The std::function behind the
// pointer must hold a target, since calling an empty one throws.
void activated(GtkMenuItem* item, gpointer data) {
  const auto* handler = static_cast<const MenuHandler*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zqr-id"));
  if (handler && id) (*handler)(id);
}

GtkWidget* submenu(GtkWidget* bar, const char* title, std::initializer_list<Item> items, GtkAccelGroup* accelerators,
                   const MenuHandler* handler) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const Item& it : items) {
    if (!it.id) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* entry = gtk_menu_item_new_with_label(it.title);
    // Only the pointer is stored, so the id must outlive the widget; the string literals in
    // build_menu do. The const_cast merely satisfies the gpointer parameter, as nothing writes
    // through it.
    g_object_set_data(G_OBJECT(entry), "zqr-id", const_cast<char*>(it.id));
    gtk_widget_set_sensitive(entry, it.enabled);
    // Key 0 means no shortcut, as for "about" or "zoom".
    if (it.key) gtk_widget_add_accelerator(entry, "activate", accelerators, it.key, it.mods, GTK_ACCEL_VISIBLE);
    g_signal_connect(entry, "activate", G_CALLBACK(activated), const_cast<MenuHandler*>(handler));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}
}  // namespace

// Returns the bar as a floating reference, which the container it is added to takes over. The
// widgets are still hidden; the caller has to show them.
GtkWidget* build_menu(GtkAccelGroup* accelerators, const MenuHandler* handler) {
  GtkWidget* bar = gtk_menu_bar_new();
  const Item sep{nullptr, nullptr};
  // Services and Hide Others have no meaning outside macOS; they stay listed, greyed out.
  submenu(bar, "Zentrovale Vault",
          {{"about", "About Zentrovale Vault"},
           {"updates", "Check for Updates…"},
           sep,
           {"settings", "Settings…", GDK_KEY_comma, kCtrl},
           sep,
           {"services", "Services", 0, GdkModifierType(0), false},
           sep,
           {"hide", "Hide Zentrovale Vault", GDK_KEY_h, kCtrl},
           {"hide-others", "Hide Others", 0, GdkModifierType(0), false},
           {"show-all", "Show All"},
           sep,
           {"quit", "Quit Zentrovale Vault", GDK_KEY_q, kCtrl}},
          accelerators, handler);
  submenu(bar, "File",
          {{"new", "New Item", GDK_KEY_n, kCtrl},
           {"quick", "Quick Find", GDK_KEY_k, kCtrl},
           {"generator", "Password Generator", GDK_KEY_g, kCtrlShift},
           sep,
           {"lock", "Lock", GDK_KEY_l, kCtrlShift},
           sep,
           {"close", "Close Window", GDK_KEY_w, kCtrl}},
          accelerators, handler);
  // Undo and Redo share the Z key and differ only by Shift, so Redo needs kCtrlShift.
  submenu(bar, "Edit",
          {{"undo", "Undo", GDK_KEY_z, kCtrl},
           {"redo", "Redo", GDK_KEY_z, kCtrlShift},
           sep,
           {"cut", "Cut", GDK_KEY_x, kCtrl},
           {"copy", "Copy", GDK_KEY_c, kCtrl},
           {"paste", "Paste", GDK_KEY_v, kCtrl},
           {"select-all", "Select All", GDK_KEY_a, kCtrl}},
          accelerators, handler);
  // F11 leaves the modifiers at their default of 0, so it works without Ctrl.
  submenu(bar, "View",
          {{"sidebar", "Toggle Sidebar", GDK_KEY_backslash, kCtrl}, sep, {"fullscreen", "Toggle Full Screen", GDK_KEY_F11}},
          accelerators, handler);
  submenu(bar, "Window", {{"minimize", "Minimize", GDK_KEY_m, kCtrl}, {"zoom", "Zoom"}}, accelerators, handler);
  return bar;
}

}  // namespace zqr::host
