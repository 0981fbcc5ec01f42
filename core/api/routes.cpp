// One method per service route: fixed method and path, the body as the service expects it.
#include "api/api_client.hpp"
#include "runtime/http.hpp"

namespace zqr::api {
namespace {
using runtime::urlEncode;
// For the routes that work before or without sign-in. Only `auth` differs from the defaults, so
// the 60000 ms limit, the fresh idempotency key and the one repeat stay as ReqOptions sets them.
// It is passed by value, so a call cannot alter it for the next one.
const ReqOptions kNoSession{.auth = false};
}  // namespace

// ---- Sign-up, sign-in and session
Task<Json> ApiClient::registerAccount(Json body) { co_return co_await req("POST", "/v1/auth/register", std::move(body), kNoSession); }
// Changes the time limit on a local copy, because kNoSession is const and shared by the other
// routes here. A call with timeoutMs 5000 sends auth=false and timeoutMs=5000, with the remaining
// options at their defaults.
Task<Json> ApiClient::srpInit(std::string email, int timeoutMs) {
  // The double braces matter: a list made up of one key/value pair becomes the object {"email":
  // ...}, while a flat Json{"email", email} would become a two-element array.
  Json body = Json{{"email", email}};
  ReqOptions options = kNoSession;
  options.timeoutMs = timeoutMs;
  co_return co_await req("POST", "/v1/auth/srp/init", std::move(body), options);
}
Task<Json> ApiClient::srpVerify(Json body) { co_return co_await req("POST", "/v1/auth/srp/verify", std::move(body), kNoSession); }
Task<Json> ApiClient::deviceVerify(Json body) {
  co_return co_await req("POST", "/v1/auth/device/verify", std::move(body), kNoSession);
}
// The answer is dropped, as in the other Task<void> routes; a failure still reaches the caller as
// an ApiError thrown out of the await.
Task<void> ApiClient::deviceResend(Json body) {
  co_await req("POST", "/v1/auth/device/resend", std::move(body), kNoSession);
}
// Needs the session, so call it while the token is still set. This method only makes the request
// and does not itself clear `session`. No body is given, unlike the routes that send an empty
// object.
Task<void> ApiClient::logout() { co_await req("POST", "/v1/auth/logout"); }
// Can be read without a session, whereas acceptInvitation needs one. The token is encoded before
// it joins the path, so that reserved characters in it do not end the segment or start a query.
Task<Json> ApiClient::invitation(std::string token) {
  co_return co_await req("GET", "/v1/invitations/" + urlEncode(token), std::nullopt, kNoSession);
}
Task<Json> ApiClient::acceptInvitation(std::string token, std::optional<std::string> leave) {
  Json body = Json::object();
  // Tests for presence, not for emptiness: nullopt sends {}, but an empty string would still send
  // {"leave": ""}.
  if (leave) body["leave"] = *leave;
  co_return co_await req("POST", "/v1/invitations/" + urlEncode(token) + "/accept", std::move(body));
}
Task<Json> ApiClient::identityProvider() { co_return co_await req("GET", "/v1/idp", std::nullopt, kNoSession); }

// ---- Account
Task<Json> ApiClient::me() { co_return co_await req("GET", "/v1/me"); }
// Parameters are taken by value throughout these routes because the coroutine runs only once
// awaited and may suspend; its frame then owns the text, where a reference could outlive the
// caller's temporary. The client itself is reached through `this` and must exist until the await
// ends.
Task<Json> ApiClient::updateMe(std::string name) {
  Json body = Json{{"name", name}};
  co_return co_await req("PATCH", "/v1/me", std::move(body));
}
Task<Json> ApiClient::putKeys(Json body) { co_return co_await req("PUT", "/v1/me/keys", std::move(body)); }
// Json::object() makes the body {}. Leaving the argument out would mean no body at all, and a
// default-built Json would be null.
Task<void> ApiClient::sendVerifyEmail() { co_await req("POST", "/v1/me/verify-email/send", Json::object()); }
Task<Json> ApiClient::verifyEmail(std::string code) {
  Json body = Json{{"code", code}};
  co_return co_await req("POST", "/v1/me/verify-email", std::move(body));
}
Task<void> ApiClient::startEmailChange(std::string email) {
  Json body = Json{{"email", email}};
  co_await req("POST", "/v1/me/email/start", std::move(body));
}
Task<Json> ApiClient::changeEmail(Json body) { co_return co_await req("POST", "/v1/me/email", std::move(body)); }
Task<Json> ApiClient::startClose() { co_return co_await req("POST", "/v1/me/close/start", Json::object()); }
Task<void> ApiClient::closeAccount(std::string code) {
  Json body = Json{{"code", code}};
  co_await req("POST", "/v1/me/close", std::move(body));
}
Task<Json> ApiClient::devices() { co_return co_await req("GET", "/v1/me/devices"); }
Task<void> ApiClient::removeDevice(std::string deviceId) { co_await req("DELETE", "/v1/me/devices/" + urlEncode(deviceId)); }
Task<Json> ApiClient::activity() { co_return co_await req("GET", "/v1/me/activity"); }
Task<Json> ApiClient::getPrefs() { co_return co_await req("GET", "/v1/me/prefs"); }
// Wraps the value under `encBlob`, while getPrefs hands back the service's answer as it came, with
// no unwrapping here.
Task<void> ApiClient::putPrefs(Json encBlob) {
  Json body = Json{{"encBlob", std::move(encBlob)}};
  co_await req("PUT", "/v1/me/prefs", std::move(body));
}
Task<Json> ApiClient::setTravel(bool on) {
  Json body = Json{{"on", on}};
  co_return co_await req("PUT", "/v1/me/travel", std::move(body));
}
Task<void> ApiClient::putEscrow(Json body) { co_await req("PUT", "/v1/me/escrow", std::move(body)); }

// ---- Vaults and items
Task<Json> ApiClient::vaults() { co_return co_await req("GET", "/v1/vaults"); }
Task<void> ApiClient::createVault(Json body) { co_await req("POST", "/v1/vaults", std::move(body)); }
Task<void> ApiClient::patchVault(std::string vaultId, Json body) {
  co_await req("PATCH", "/v1/vaults/" + urlEncode(vaultId), std::move(body));
}
Task<void> ApiClient::deleteVault(std::string vaultId) { co_await req("DELETE", "/v1/vaults/" + urlEncode(vaultId)); }
// Asks for the same route as vaultItemsText but returns parsed JSON, and has no way to set a limit
// or leave overviews out.
Task<Json> ApiClient::vaultItems(std::string vaultId, std::int64_t since) {
  co_return co_await req("GET", "/v1/vaults/" + urlEncode(vaultId) + "/items?since=" + std::to_string(since));
}
Task<std::optional<std::string>> ApiClient::vaultItemsText(std::string vaultId, std::int64_t since,
                                                           std::int64_t limit, bool overviews) {
  // Both options are appended with "&", which relies on `since` being written first, even when it
  // is 0. For vault "a", since 40, limit 500 and no overviews the path ends in
  // "/a/items?since=40&limit=500&overview=false".
  std::string path = "/v1/vaults/" + urlEncode(vaultId) + "/items?since=" + std::to_string(since);
  // Zero or a negative limit leaves the parameter out, so the request does not ask for paging.
  if (limit > 0) path += "&limit=" + std::to_string(limit);
  // Sent only to switch overviews off; with the defaults the path is identical to the one
  // vaultItems builds.
  if (!overviews) path += "&overview=false";
  co_return co_await reqText("GET", path);
}
// `opts` is handed on so that a caller can set `idem` and send a later repeat of the same create
// under the same key, instead of a fresh key each time.
Task<Json> ApiClient::createItem(std::string vaultId, Json record, ReqOptions opts) {
  co_return co_await req("POST", "/v1/vaults/" + urlEncode(vaultId) + "/items", std::move(record), std::move(opts));
}
// The item is addressed by its own id, with no vault in the path; createItem is the one that names
// the vault.
Task<Json> ApiClient::updateItem(std::string itemId, Json record, ReqOptions opts) {
  co_return co_await req("PUT", "/v1/items/" + urlEncode(itemId), std::move(record), std::move(opts));
}
Task<void> ApiClient::deleteItem(std::string itemId, ReqOptions opts) {
  // nullopt fills the body's place so that `opts` lands in the fourth parameter.
  co_await req("DELETE", "/v1/items/" + urlEncode(itemId), std::nullopt, std::move(opts));
}
Task<Json> ApiClient::itemVersions(std::string itemId) {
  co_return co_await req("GET", "/v1/items/" + urlEncode(itemId) + "/versions");
}
Task<Json> ApiClient::vaultAccess(std::string vaultId) {
  co_return co_await req("GET", "/v1/vaults/" + urlEncode(vaultId) + "/access");
}
Task<void> ApiClient::setVaultAccess(std::string vaultId, Json grants) {
  // The grants become the value of one `grants` field, so callers pass the bare list and not an
  // object that already has that field.
  Json body = Json{{"grants", std::move(grants)}};
  co_await req("PUT", "/v1/vaults/" + urlEncode(vaultId) + "/access", std::move(body));
}
// Sends the same body shape as setVaultAccess, but as a POST to /share and not a PUT to /access;
// the two are separate routes and not interchangeable.
Task<void> ApiClient::shareVault(std::string vaultId, Json grants) {
  Json body = Json{{"grants", std::move(grants)}};
  co_await req("POST", "/v1/vaults/" + urlEncode(vaultId) + "/share", std::move(body));
}
Task<Json> ApiClient::vaultMembers(std::string vaultId) {
  co_return co_await req("GET", "/v1/vaults/" + urlEncode(vaultId) + "/members");
}
Task<void> ApiClient::addVaultKeys(std::string vaultId, Json body) {
  co_await req("POST", "/v1/vaults/" + urlEncode(vaultId) + "/keys", std::move(body));
}
Task<void> ApiClient::rotateVault(std::string vaultId, Json body) {
  co_await req("POST", "/v1/vaults/" + urlEncode(vaultId) + "/rotate", std::move(body));
}
Task<Json> ApiClient::keyWork() { co_return co_await req("GET", "/v1/team/key-work"); }
// Goes to the organisation's route under /v1/team, not to the /v1/vaults route that deleteVault
// uses.
Task<void> ApiClient::deleteTeamVault(std::string vaultId) { co_await req("DELETE", "/v1/team/vaults/" + urlEncode(vaultId)); }

// ---- Files
Task<void> ApiClient::uploadFile(std::string itemId, std::string vaultId, std::string fileId, std::string encrypted) {
  Headers headers;
  // The request body is taken up by the file's bytes, so the ids travel around it: the file in
  // this header, the item in the path and the vault in the query.
  headers.emplace_back("X-File-Id", fileId);
  // Uses bin, not req, because the content is not JSON. The content is moved in to spare a copy of
  // a large string, so `encrypted` must not be read after this call. The BinResult is dropped.
  co_await bin("POST", "/v1/items/" + urlEncode(itemId) + "/files?vault=" + urlEncode(vaultId), std::move(encrypted),
               std::move(headers));
}
// Callers must look at `isBytes` first: an answer that was not an octet stream leaves its content
// in `body`, not in `bytes`.
Task<BinResult> ApiClient::downloadFile(std::string fileId) { co_return co_await bin("GET", "/v1/files/" + urlEncode(fileId)); }
// Carries no file content, so it takes the JSON path through req, with that path's time limit.
Task<void> ApiClient::deleteFile(std::string fileId) { co_await req("DELETE", "/v1/files/" + urlEncode(fileId)); }
Task<void> ApiClient::moveFiles(std::vector<std::string> fileIds, std::string vaultId, std::string itemId, ReqOptions opts) {
  // Built member by member: GCC 12 mishandles braced lists of string literals in coroutines.
  Json body = Json::object();
  // The vector becomes a JSON array, so one request covers the whole list: two ids give
  // ["f1","f2"], and an empty vector gives [] and is still sent.
  body["fileIds"] = std::move(fileIds);
  body["vaultId"] = std::move(vaultId);
  body["itemId"] = std::move(itemId);
  co_await req("POST", "/v1/files/move", std::move(body), std::move(opts));
}

// ---- Share links
Task<Json> ApiClient::createShare(Json body) { co_return co_await req("POST", "/v1/shares", std::move(body)); }
Task<Json> ApiClient::shares() { co_return co_await req("GET", "/v1/shares"); }
Task<void> ApiClient::deleteShare(std::string shareId) { co_await req("DELETE", "/v1/shares/" + urlEncode(shareId)); }
Task<Json> ApiClient::publicShare(std::string shareId) {
  co_return co_await req("GET", "/v1/s/" + urlEncode(shareId), std::nullopt, kNoSession);
}
// Takes the address that shareVerify sends again together with the code. Both run without a
// session, like publicShare, so a recipient needs no account here.
Task<void> ApiClient::shareCode(std::string shareId, std::string email) {
  Json body = Json{{"email", email}};
  co_await req("POST", "/v1/s/" + urlEncode(shareId) + "/code", std::move(body), kNoSession);
}
Task<Json> ApiClient::shareVerify(std::string shareId, std::string email, std::string code) {
  // Two pairs in the outer braces give one object with two fields, not a list of two objects.
  Json body = Json{{"email", email}, {"code", code}};
  co_return co_await req("POST", "/v1/s/" + urlEncode(shareId) + "/verify", std::move(body),
                         kNoSession);
}

// ---- Recovery
Task<Json> ApiClient::teamRecovery() { co_return co_await req("GET", "/v1/team/recovery"); }
Task<void> ApiClient::putTeamRecovery(Json body) { co_await req("PUT", "/v1/team/recovery", std::move(body)); }
Task<Json> ApiClient::memberEscrow(std::string accountId) {
  co_return co_await req("GET", "/v1/team/members/" + urlEncode(accountId) + "/escrow");
}
Task<void> ApiClient::memberRecovery(std::string accountId, Json body) {
  co_await req("POST", "/v1/team/members/" + urlEncode(accountId) + "/recovery", std::move(body));
}
Task<Json> ApiClient::recoveryLookup(std::string email) {
  // The address goes in the POST body, which keeps it out of the URL even though this is a lookup.
  Json body = Json{{"email", email}};
  co_return co_await req("POST", "/v1/recovery/lookup", std::move(body), kNoSession);
}
Task<Json> ApiClient::recoveryComplete(Json body) {
  co_return co_await req("POST", "/v1/recovery/complete", std::move(body), kNoSession);
}

// ---- Organisation
Task<Json> ApiClient::team() { co_return co_await req("GET", "/v1/team"); }
Task<void> ApiClient::patchTeam(Json body) { co_await req("PATCH", "/v1/team", std::move(body)); }
Task<Json> ApiClient::invite(std::string email, std::string role) {
  Json body = Json{{"email", email}, {"role", role}};
  co_return co_await req("POST", "/v1/team/invitations", std::move(body));
}
Task<void> ApiClient::confirmMember(std::string accountId, std::string keySig, Json extra) {
  Json body = Json{{"keySig", keySig}};
  // update throws when given something other than an object, so a null `extra` is skipped and
  // `keySig` goes alone. Otherwise its fields are merged in: {"roleSig": "s", "roleVersion": 2}
  // gives a body of three fields. A `keySig` inside `extra` would replace the one set above.
  if (extra.is_object()) body.update(extra);
  co_await req("POST", "/v1/team/members/" + urlEncode(accountId) + "/confirm", std::move(body));
}
Task<void> ApiClient::suspendMember(std::string accountId) {
  co_await req("POST", "/v1/team/members/" + urlEncode(accountId) + "/suspend", Json::object());
}
Task<void> ApiClient::reactivateMember(std::string accountId) {
  co_await req("POST", "/v1/team/members/" + urlEncode(accountId) + "/reactivate", Json::object());
}
Task<void> ApiClient::setMemberRole(std::string memberId, std::string role, Json extra) {
  Json body = Json{{"role", role}};
  // Merged after `role` is set, so a `role` field inside `extra` would win over the argument.
  if (extra.is_object()) body.update(extra);
  co_await req("PATCH", "/v1/team/members/" + urlEncode(memberId), std::move(body));
}
Task<void> ApiClient::removeMember(std::string memberId) { co_await req("DELETE", "/v1/team/members/" + urlEncode(memberId)); }
// The counterpart of setTravel for another member's account, with the same {"on": ...} body.
Task<void> ApiClient::setMemberTravel(std::string accountId, bool on) {
  Json body = Json{{"on", on}};
  co_await req("PUT", "/v1/team/members/" + urlEncode(accountId) + "/travel", std::move(body));
}
Task<void> ApiClient::createGroup(std::string name, std::vector<std::string> memberIds) {
  Json body = Json{{"name", name}, {"memberIds", memberIds}};
  co_await req("POST", "/v1/team/groups", std::move(body));
}
// Both fields are sent on every call, so a caller that only wants to rename must still pass the
// current members; an empty vector goes out as [] and is not left out.
Task<void> ApiClient::updateGroup(std::string groupId, std::string name, std::vector<std::string> memberIds) {
  Json body = Json{{"name", name}, {"memberIds", memberIds}};
  co_await req("PATCH", "/v1/team/groups/" + urlEncode(groupId), std::move(body));
}
Task<void> ApiClient::deleteGroup(std::string groupId) { co_await req("DELETE", "/v1/team/groups/" + urlEncode(groupId)); }
// The policies are the whole body, with no wrapping field, unlike the grants of a vault.
Task<void> ApiClient::putPolicies(Json policies) { co_await req("PUT", "/v1/team/policies", std::move(policies)); }
Task<Json> ApiClient::teamReports() { co_return co_await req("GET", "/v1/team/reports"); }
Task<Json> ApiClient::teamActivity() { co_return co_await req("GET", "/v1/team/activity"); }
Task<std::optional<std::string>> ApiClient::teamEvents(std::string since, int limit) {
  // The cursor is text here, not a number as in vaultItems, so it is encoded. An empty one leaves
  // "?since=" with no value.
  std::string path = "/v1/team/events?since=" + urlEncode(since);
  if (limit > 0) path += "&limit=" + std::to_string(limit);
  // Fetched as text because several JSON entries on separate lines are not one JSON document,
  // which req would try to parse.
  co_return co_await reqText("GET", path);
}

// ---- Other
Task<Json> ApiClient::breachRange(std::string prefix) { co_return co_await req("GET", "/v1/breach/" + urlEncode(prefix)); }

}  // namespace zqr::api
