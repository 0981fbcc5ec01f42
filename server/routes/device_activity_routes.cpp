// The account's devices, its activity list and its encrypted preferences.
#include "auth/sessions.hpp"
#include "clock.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/activity.hpp"

namespace zqr::server::routes {

using namespace http;

namespace {

// The activity list has no paging, so this is also the most a client can see.
constexpr int kActivityShown = 100;

// Devices come most recently seen first, and "current" marks the one whose id belongs to the
// session making the request.
void listDevices(Context &ctx) {
  const auto &p = ctx.principal();
  auto list = Json::array();
  auto st = ctx.db().query("SELECT device_id, name, platform, trusted, last_seen_at, created_at FROM account_devices "
                           "WHERE account_id = ?1 ORDER BY last_seen_at DESC",
                           p.accountId);
  while (st.step()) {
    list.push_back({{"id", st.text(0)},
                    {"name", st.text(1)},
                    {"platform", st.text(2)},
                    {"current", st.text(0) == p.deviceId},
                    {"trusted", st.boolean(3)},
                    {"lastSeenAt", isoTime(st.int64(4))},
                    {"createdAt", isoTime(st.int64(5))}});
  }
  ctx.json(200, {{"devices", list}});
}

// Removes the link between this account and the device. The row in devices stays, because the same
// installation may serve other accounts with the same id and secret. The caller's own device gets
// no special treatment, so removing it signs the caller out.
void removeDevice(Context &ctx) {
  const auto &p = ctx.principal();
  const std::string &deviceId = ctx.param("deviceId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  // The account id in the condition limits the delete to the caller's own devices. Zero deleted
  // rows therefore covers both an unknown id and a device of someone else, and both get the same
  // 404.
  if (db.execute("DELETE FROM account_devices WHERE account_id = ?1 AND device_id = ?2", p.accountId, deviceId) == 0)
    notFound("This device isn’t on your account.");
  // A removed device signs out at once and must be confirmed again by e-mail.
  auth::endDeviceSessions(db, p.accountId, deviceId);
  store::recordActivity(db, {p.accountId, p.teamId, "device.removed", ctx.ip(), "device", deviceId});
  tx.commit();
  ctx.noContent();
}

void listActivity(Context &ctx) {
  auto list = Json::array();
  // Sorting by id rather than by time gives a fixed order even when entries share a timestamp.
  auto st = ctx.db().query("SELECT action, at, ip FROM activity WHERE account_id = ?1 ORDER BY id DESC LIMIT ?2",
                           ctx.principal().accountId, kActivityShown);
  while (st.step()) list.push_back({{"action", st.text(0)}, {"at", isoTime(st.int64(1))}, {"ip", st.text(2)}});
  ctx.json(200, {{"activity", list}});
}

void getPrefs(Context &ctx) {
  auto st = ctx.db().query("SELECT prefs_blob FROM accounts WHERE id = ?1", ctx.principal().accountId);
  Json answer = Json::object();
  // The column is NULL until preferences are first saved, and the answer is then an empty object.
  // The stored text is parsed so that it goes out as JSON and not as a quoted string.
  if (st.step() && !st.isNull(0)) answer["encBlob"] = Json::parse(st.text(0));
  ctx.json(200, answer);
}

// Replaces the whole blob; nothing is merged with what was stored before.
void putPrefs(Context &ctx) {
  const Json &blob = requireEnvelope(ctx.body(), "encBlob");
  ctx.db().execute("UPDATE accounts SET prefs_blob = ?2 WHERE id = ?1", ctx.principal().accountId, blob.dump());
  ctx.noContent();
}

} // namespace

void addDeviceAndActivityRoutes(Router &router) {
  router.add("GET", "/v1/me/devices", listDevices);
  router.add("DELETE", "/v1/me/devices/{deviceId}", removeDevice);
  router.add("GET", "/v1/me/activity", listActivity);
  router.add("GET", "/v1/me/prefs", getPrefs);
  router.add("PUT", "/v1/me/prefs", putPrefs);
}

} // namespace zqr::server::routes
