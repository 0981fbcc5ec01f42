/*
 * Hands work to the desktop session: opening addresses, showing files in a file manager, reading
 * and writing the clipboard, and running timers on GLib's main loop. Opening and revealing report
 * no error to the caller. Clipboard reads and timers finish later from the main loop, so both move
 * their callback into a heap object that lives until GTK or GLib is done with it.
 */
#include "desktop/linux_platform.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

namespace zqr::host {

void GioUrlOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
}

void FileManagerRevealer::reveal(const std::filesystem::path& file) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  // A URI needs an absolute path; for a relative one GLib returns null and the call is skipped.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    // With no reply callback the caller does not wait for the file manager, and an error reply
    // goes unseen. g_variant_new consumes the builder.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    g_free(uri);
  }
  g_object_unref(bus);
}

void GtkTextClipboard::setText(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

void GtkTextClipboard::readText(std::function<void(std::optional<std::string>)> done) {
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> answer(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        // No text (an image, a file, nothing): not what we copied, so it stays.
        std::string now = text ? std::string(text) : std::string();
        (*answer)(std::move(now));
      },
      pending);
}

struct GlibTimers::Pending {
  GlibTimers* owner;
  std::uint64_t handle;
  std::function<void()> fire;
};

// Removing a source runs its destroy notify, which frees the Pending, so no timer fires into a
// destroyed owner.
GlibTimers::~GlibTimers() {
  for (const auto& [handle, source] : sources_) g_source_remove(source);
}

std::uint64_t GlibTimers::after(int seconds, std::function<void()> fire) {
  const std::uint64_t handle = ++next_;
  auto* pending = new Pending{this, handle, std::move(fire)};
  sources_[handle] = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(seconds),
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        // Forget the handle before firing, so a callback that cancels its own timer finds nothing
        // to remove. The Pending stays valid until the destroy notify runs after this returns.
        p->owner->sources_.erase(p->handle);
        p->fire();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  return handle;
}

void GlibTimers::cancel(std::uint64_t handle) {
  auto it = sources_.find(handle);
  if (it == sources_.end()) return;
  g_source_remove(it->second);
  sources_.erase(it);
}

}  // namespace zqr::host
