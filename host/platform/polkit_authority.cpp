#include "platform/polkit_authority.hpp"

#include <polkit/polkit.h>

namespace zqr::host {
namespace {

PolkitAnswer fromError(GError* error) {
  PolkitAnswer out;
  out.errorDomain = g_quark_to_string(error->domain);
  out.errorCode = error->code;
  g_error_free(error);
  return out;
}

}  // namespace

bool SystemPolkitAuthority::knowsAction(const std::string& actionId) {
  GError* error = nullptr;
  ::PolkitAuthority* authority = polkit_authority_get_sync(nullptr, &error);
  if (!authority) {
    if (error) g_error_free(error);
    return false;
  }
  bool known = false;
  GList* actions = polkit_authority_enumerate_actions_sync(authority, nullptr, &error);
  if (error) g_error_free(error);
  for (GList* a = actions; a; a = a->next) {
    if (actionId == polkit_action_description_get_action_id(POLKIT_ACTION_DESCRIPTION(a->data))) known = true;
  }
  g_list_free_full(actions, g_object_unref);
  g_object_unref(authority);
  return known;
}

PolkitAnswer SystemPolkitAuthority::check(const std::string& actionId, const std::string& reason) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) return fromError(error);
  ::PolkitAuthority* authority = polkit_authority_get_sync(nullptr, &error);
  if (!authority) {
    g_object_unref(bus);
    return fromError(error);
  }
  // Our own bus name, not our process id: polkit can check that name's owner without races.
  PolkitSubject* subject = polkit_system_bus_name_new(g_dbus_connection_get_unique_name(bus));
  // No details: polkit refuses details from callers that are not root or the action's owner, so
  // the dialog shows the action's own message and the reason stays unsent.
  (void)reason;
  PolkitAuthorizationResult* result = polkit_authority_check_authorization_sync(
      authority, subject, actionId.c_str(), nullptr, POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr,
      &error);
  PolkitAnswer out;
  if (!result) {
    out = fromError(error);
  } else {
    out.authorized = polkit_authorization_result_get_is_authorized(result);
    out.challenge = polkit_authorization_result_get_is_challenge(result);
    out.dismissed = polkit_authorization_result_get_dismissed(result);
    g_object_unref(result);
  }
  g_object_unref(subject);
  g_object_unref(authority);
  g_object_unref(bus);
  return out;
}

}  // namespace zqr::host
