/*
 * Asks the daemon two blocking questions over the system bus: the default reader's object path,
 * then the fingers that reader has listed for the current login name. A failure at any step ends
 * as false, the same answer as having no finger.
 */
#include "platform/fprintd_enrolment.hpp"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace zqr::host {
namespace {

// Applies to each call separately, so the two made below can wait about 6 seconds together.
constexpr int kTimeoutMs = 3000;  // a reader that hangs must not hold the status up

// Answers null on failure; otherwise the caller owns the reply and must unref it. A floating
// `args` is consumed by the call.
GVariant* callFprintd(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                      GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "net.reactivated.Fprint", path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error);
  if (error) g_error_free(error);  // no daemon, no reader, or no enrolled finger
  return reply;
}

}  // namespace

bool FprintdEnrolment::enrolled() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A zero return with a null `found` means the user has no passwd entry, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  std::string user = found->pw_name;

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  bool any = false;
  if (GVariant* device = callFprintd(bus, "/net/reactivated/Fprint/Manager", "net.reactivated.Fprint.Manager",
                                     "GetDefaultDevice", nullptr)) {
    const gchar* path = nullptr;
    // "&o" borrows the string from `device`, which must stay referenced until the second call is
    // done.
    g_variant_get(device, "(&o)", &path);
    if (GVariant* fingers = callFprintd(bus, path, "net.reactivated.Fprint.Device", "ListEnrolledFingers",
                                        g_variant_new("(s)", user.c_str()))) {
      // The reply is a tuple whose first child is the array of finger names.
      GVariant* list = g_variant_get_child_value(fingers, 0);
      any = g_variant_n_children(list) > 0;
      g_variant_unref(list);
      g_variant_unref(fingers);
    }
    g_variant_unref(device);
  }
  g_object_unref(bus);
  return any;
}

}  // namespace zqr::host
