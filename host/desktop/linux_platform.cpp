#include "desktop/linux_platform.hpp"

#include <gio/gio.h>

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
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    g_free(uri);
  }
  g_object_unref(bus);
}

}  // namespace zqr::host
