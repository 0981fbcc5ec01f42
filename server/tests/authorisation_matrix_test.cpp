// The authorisation matrix: every route of the service's route table, called without a
// session, with a suspended member's session, on another account's object, and with each
// vault permission bit taken away in turn, answers the expected status; the recovery routes
// and the organisation's record answer only for whom the caller may see. The cases come
// from the route table itself: a route added without an entry here fails the test.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "http/router.hpp"
#include "routes/routes.hpp"
#include "store/permissions.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zqr::server::testing {
namespace {

// A vault of one account with one item and one attachment of that item.
struct Fixture {
  std::string vaultId;
  std::string itemId;
  // The revision the server gave the item when it was created. An edit has to send it, and the
  // missing-object test compares against it to see that the item is untouched.
  std::int64_t itemRevision = 0;
  std::string fileId;
  std::string deviceId;
  std::string accountId;
  // Comes from the server, unlike the other object ids. It stays empty when the account may not
  // create groups, which makeFixture doesn't count as a failure.
  std::string groupId;
  std::string shareId;
};

// Key version 1 is that of a newly created vault, so the body fits a fixture's vault as long as
// its key hasn't been rotated.
Json itemBody(const std::string &id) {
  return {{"id", id}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}, {"trashed", false}};
}

// The vault goes in the query, the item in the path and the file's id in a header; the content is
// 64 random bytes as base64 text. It needs its own helper because the body isn't JSON.
Reply uploadFile(const ServerProcess &server, const std::string &token, const std::string &vaultId,
                 const std::string &itemId, const std::string &fileId) {
  return server.raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + vaultId,
                    crypto::toBase64(crypto::randomBytes(64)), "text/plain",
                    {{"Authorization", "Bearer " + token}, {"X-File-Id", fileId}});
}

// Builds the objects in the order they depend on one another: the item needs the vault, the file
// and the share need the item. It returns a value, so GoogleTest's ASSERT macros can't be used in
// it; a failed step throws instead and ends the test with the step's name.
Fixture makeFixture(const ServerProcess &server, const Person &who) {
  // Filled by position in the order Fixture declares its fields; the {} is the groupId. A field
  // added in the middle of the struct shifts all that follow.
  Fixture f{crypto::newId(), crypto::newId(), 0, crypto::newId(), who.device.id, who.accountId, {}, crypto::newId()};
  // Random bytes serve as the wrapped key: these tests look at status codes and never decrypt
  // anything.
  Json vault = {{"id", f.vaultId}, {"encMeta", envelope()}, {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}};
  if (server.request("POST", "/api/v1/vaults", vault, who.token()).status != 204) throw std::runtime_error("vault");
  Reply item = server.request("POST", "/api/v1/vaults/" + f.vaultId + "/items", itemBody(f.itemId), who.token());
  if (item.status != 200) throw std::runtime_error("item: " + item.body);
  f.itemRevision = item.json()["revision"];
  if (uploadFile(server, who.token(), f.vaultId, f.itemId, f.fileId).status != 204) throw std::runtime_error("file");
  Reply group = server.request("POST", "/api/v1/team/groups", Json{{"name", "Group"}, {"memberIds", Json::array()}},
                               who.token());
  if (group.status == 200) f.groupId = group.json()["id"]; // administrators only
  Json share = {{"id", f.shareId}, {"itemId", f.itemId}, {"payload", envelope()}, {"expiresInHours", 24}};
  if (server.request("POST", "/api/v1/shares", share, who.token()).status != 200) throw std::runtime_error("share");

  return f;
}

// Writes the permissions straight into the table, for every access row of the vault. A fixture's
// vault is new and has its maker as holder, so this changes that one person's rights without going
// through a route that could refuse it.
void setPerms(const ServerProcess &server, const std::string &vaultId, std::int64_t perms) {
  sql(server, "UPDATE vault_access SET perms = " + std::to_string(perms) + " WHERE vault_id = '" + vaultId + "'");
}

// How one route is called on a fixture: `target` names the objects in the path and
// body, `own` the caller's own fixture (for the parts that must be the caller's).
using Call = std::function<Reply(const ServerProcess &, const std::string &token, const Fixture &target,
                                 const Fixture &own)>;

// Turns a method, a path and an optional body into a Call. The path is made from the target alone,
// while the body sees both fixtures, for routes such as the file move that mix them. Without a
// body function nothing is sent. Paths start at "/v1", as in the route table, and "/api" is added
// here. Calls other than GET get a new id as the last argument, so no two of them share one.
Call json(const std::string &method, std::function<std::string(const Fixture &)> path,
          std::function<std::optional<Json>(const Fixture &, const Fixture &)> body = nullptr) {
  // Captures by value, because the returned function is stored in the table and outlives the
  // arguments.
  return [=](const ServerProcess &server, const std::string &token, const Fixture &target, const Fixture &own) {
    return server.request(method, "/api" + path(target), body ? body(target, own) : std::nullopt, token,
                          method == "GET" ? "" : crypto::newId());
  };
}

// What the tests expect of one route; each test reads the fields it needs. The defaults describe a
// signed-in route that needs no vault right and names nobody's object. Such a route takes part in
// the session cases alone, as it has no call.
struct Expectation {
  // Compared with the flag of the route table itself, so a route that loses its session check
  // fails the first test.
  bool auth = true;
  std::int64_t needs = 0;          // every one of these bits (403 without it)
  bool hiddenWithoutView = false;  // addressed by item or file: without view it reads as missing (404)
  bool namesObject = false;        // path or body names an object another account may hold
  // Must be set wherever namesObject or admin is true: those tests invoke it without looking, and
  // an empty std::function throws. The permission-bit test skips routes without it.
  Call call;                       // set for routes that take part in the object and permission cases
  bool admin = false;              // an organisation's member who is no administrator gets 403
  bool bits = true;                // takes part in the permission-bit cases (private vaults)
  std::int64_t goneWithout = 0;    // without any of these bits it reads as gone (404)
};

// The expected answers, keyed by method and pattern exactly as keyOf writes them, for example "GET
// /v1/me". A key entered twice isn't reported: the map keeps just one of the two. The designated
// initialisers have to follow the order in which Expectation declares its fields, or the code
// doesn't compile.
std::map<std::string, Expectation> expectations() {
  using namespace store;
  // The two plain cases: a route open to callers without a session, and one that asks for a
  // session and nothing more.
  Expectation open{.auth = false};
  Expectation account{};
  std::map<std::string, Expectation> e = {
      {"GET /health", open},
      {"POST /v1/auth/register", open},
      {"POST /v1/auth/srp/init", open},
      {"POST /v1/auth/srp/verify", open},
      {"POST /v1/auth/device/verify", open},
      {"POST /v1/auth/device/resend", open},
      {"POST /v1/auth/refresh", open},
      {"POST /v1/auth/logout", account},
      {"GET /v1/me", account},
      {"PATCH /v1/me", account},
      {"PUT /v1/me/keys", account},
      {"POST /v1/me/verify-email/send", account},
      {"POST /v1/me/verify-email", account},
      {"POST /v1/me/email/start", account},
      {"POST /v1/me/email", account},
      {"POST /v1/me/close/start", account},
      {"POST /v1/me/close", account},
      {"GET /v1/me/devices", account},
      {"GET /v1/me/activity", account},
      {"GET /v1/me/prefs", account},
      {"PUT /v1/me/prefs", account},
      {"GET /v1/breach/{prefix}", account},
      {"GET /v1/icons/{host}", account},
      {"GET /v1/invitations/{token}", open},
      {"POST /v1/invitations/{token}/accept", account},
      {"PUT /v1/me/travel", account},
      {"GET /v1/team", account},
      {"GET /v1/team/key-work", account},
      {"PATCH /v1/team",
       {.call = json(
            "PATCH", [](const Fixture &) { return std::string("/v1/team"); },
            [](const Fixture &, const Fixture &) { return Json{{"name", "Renamed"}}; }),
        .admin = true,
        .bits = false}},
      {"PUT /v1/team/policies",
       {.call = json(
            "PUT", [](const Fixture &) { return std::string("/v1/team/policies"); },
            [](const Fixture &, const Fixture &) { return Json{{"autoLockMin", 5}}; }),
        .admin = true,
        .bits = false}},
      {"GET /v1/team/activity",
       {.call = json("GET", [](const Fixture &) { return std::string("/v1/team/activity"); }),
        .admin = true,
        .bits = false}},
      {"GET /v1/team/events",
       {.call = json("GET", [](const Fixture &) { return std::string("/v1/team/events"); }),
        .admin = true,
        .bits = false}},
      {"GET /v1/team/reports",
       {.call = json("GET", [](const Fixture &) { return std::string("/v1/team/reports"); }),
        .admin = true,
        .bits = false}},
      {"POST /v1/team/invitations",
       {.call = json(
            "POST", [](const Fixture &) { return std::string("/v1/team/invitations"); },
            [](const Fixture &, const Fixture &) { return Json{{"email", crypto::newId() + "@example.test"}}; }),
        .admin = true,
        .bits = false}},
      {"POST /v1/team/groups",
       {.call = json(
            "POST", [](const Fixture &) { return std::string("/v1/team/groups"); },
            [](const Fixture &, const Fixture &) { return Json{{"name", "G"}, {"memberIds", Json::array()}}; }),
        .admin = true,
        .bits = false}},
      {"PATCH /v1/team/groups/{groupId}",
       {.namesObject = true,
        .call = json(
            "PATCH", [](const Fixture &f) { return "/v1/team/groups/" + f.groupId; },
            [](const Fixture &, const Fixture &) { return Json{{"name", "G"}, {"memberIds", Json::array()}}; }),
        .admin = true,
        .bits = false}},
      {"DELETE /v1/team/groups/{groupId}",
       {.namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/team/groups/" + f.groupId; }),
        .admin = true,
        .bits = false}},
      {"POST /v1/team/members/{accountId}/confirm",
       {.namesObject = true,
        // Signed by the caller, as its client would: the signature holds, the right is checked.
        .call =
            [](const ServerProcess &server, const std::string &token, const Fixture &target, const Fixture &own) {
              // Written out and not built with json(), since making the signature takes the server
              // and the caller's token. The caller's own account signs for the target's, the one
              // place where a member route needs both fixtures.
              Json body = {{"keySig", keySigFor(server, own.accountId, token, target.accountId)}};
              return server.request("POST", "/api/v1/team/members/" + target.accountId + "/confirm", body, token,
                                    crypto::newId());
            },
        .admin = true,
        .bits = false}},
      {"POST /v1/team/members/{accountId}/suspend",
       {.namesObject = true,
        .call = json("POST", [](const Fixture &f) { return "/v1/team/members/" + f.accountId + "/suspend"; }),
        .admin = true,
        .bits = false}},
      {"POST /v1/team/members/{accountId}/reactivate",
       {.namesObject = true,
        .call = json("POST", [](const Fixture &f) { return "/v1/team/members/" + f.accountId + "/reactivate"; }),
        .admin = true,
        .bits = false}},
      {"PATCH /v1/team/members/{memberId}",
       {.namesObject = true,
        .call = json(
            "PATCH", [](const Fixture &f) { return "/v1/team/members/" + f.accountId; },
            [](const Fixture &, const Fixture &) { return Json{{"role", "guest"}}; }),
        .admin = true,
        .bits = false}},
      {"DELETE /v1/team/members/{memberId}",
       {.namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/team/members/" + f.accountId; }),
        .admin = true,
        .bits = false}},
      {"PUT /v1/team/members/{accountId}/travel",
       {.namesObject = true,
        .call = json(
            "PUT", [](const Fixture &f) { return "/v1/team/members/" + f.accountId + "/travel"; },
            [](const Fixture &, const Fixture &) { return Json{{"on", true}}; }),
        .admin = true,
        .bits = false}},
      {"DELETE /v1/team/vaults/{vaultId}",
       {.namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/team/vaults/" + f.vaultId; }),
        .admin = true,
        .bits = false}},
      {"GET /v1/vaults/{vaultId}/access",
       {.needs = kManage,
        .namesObject = true,
        .call = json("GET", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/access"; })}},
      {"GET /v1/vaults/{vaultId}/members",
       {.needs = kView,
        .namesObject = true,
        .call = json("GET", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/members"; })}},
      // Shared vaults only: their rights are the shared-vault tests' (a private vault
      // answers not_shared), here only the other account's vault.
      {"PUT /v1/vaults/{vaultId}/access",
       {.namesObject = true,
        .call = json(
            "PUT", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/access"; },
            [](const Fixture &, const Fixture &) { return Json{{"grants", Json::array()}}; }),
        .bits = false}},
      {"POST /v1/vaults/{vaultId}/share",
       {.namesObject = true,
        .call = json(
            "POST", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/share"; },
            [](const Fixture &, const Fixture &) { return Json{{"grants", Json::array()}}; }),
        .bits = false}},
      {"POST /v1/vaults/{vaultId}/keys",
       {.namesObject = true,
        .call = json(
            "POST", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/keys"; },
            [](const Fixture &, const Fixture &) { return Json{{"keyVersion", 1}, {"keys", Json::array()}}; }),
        .bits = false}},
      {"POST /v1/vaults/{vaultId}/rotate",
       {.namesObject = true,
        .call = json(
            "POST", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/rotate"; },
            [](const Fixture &, const Fixture &) {
              // The empty lists are enough here: with bits off, the body is sent just for another
              // account's vault, where the answer is 404 before any rotation.
              return Json{{"fromKeyVersion", 1},
                          {"encMeta", envelope()},
                          {"items", Json::array()},
                          {"members", Json::array()}};
            }),
        .bits = false}},
      {"GET /v1/vaults", account},
      {"GET /v1/shares", account},
      // A share link serves only while its maker may still view and share the item.
      {"GET /v1/s/{shareId}",
       {.auth = false,
        .call = json("GET", [](const Fixture &f) { return "/v1/s/" + f.shareId; }),
        .goneWithout = kView | kShare}},
      {"POST /v1/s/{shareId}/code", open},
      {"POST /v1/s/{shareId}/verify", open},
      // Sharing an item needs the share right in its vault; an item the caller can't
      // view reads as missing.
      {"POST /v1/shares",
       {.needs = kShare,
        .hiddenWithoutView = true,
        .namesObject = true,
        .call = json(
            "POST", [](const Fixture &) { return std::string("/v1/shares"); },
            [](const Fixture &target, const Fixture &) {
              // A new id for each call, because the fixture's shareId already belongs to the link
              // makeFixture made.
              return Json{{"id", crypto::newId()}, {"itemId", target.itemId}, {"payload", envelope()},
                          {"expiresInHours", 24}};
            })}},
      // Turning off one's own link needs no vault right; someone else's reads as missing.
      {"DELETE /v1/shares/{shareId}",
       {.namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/shares/" + f.shareId; })}},
      {"GET /v1/team/recovery", account},
      {"PUT /v1/team/recovery", account},
      {"PUT /v1/me/escrow", account},
      {"GET /v1/team/members/{accountId}/escrow", account},
      {"POST /v1/team/members/{accountId}/recovery", account},
      {"POST /v1/recovery/lookup", open},
      {"POST /v1/recovery/complete", open},
      // Sign-in through an identity provider happens before there is a session.
      {"GET /v1/idp", open},
      {"GET /v1/idp/start", open},
      {"GET /v1/idp/callback", open},
      {"POST /v1/vaults", account},
      {"DELETE /v1/me/devices/{deviceId}",
       {.namesObject = true, .call = json("DELETE", [](const Fixture &f) { return "/v1/me/devices/" + f.deviceId; })}},
      {"PATCH /v1/vaults/{vaultId}",
       {.needs = kManage,
        .namesObject = true,
        .call = json(
            "PATCH", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId; },
            [](const Fixture &, const Fixture &) { return Json{{"encMeta", envelope()}}; })}},
      {"DELETE /v1/vaults/{vaultId}",
       {.needs = kManage,
        .namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId; })}},
      {"GET /v1/vaults/{vaultId}/items",
       {.needs = kView,
        .namesObject = true,
        .call = json("GET", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/items?since=0"; })}},
      {"POST /v1/vaults/{vaultId}/items",
       {.needs = kCreate,
        .namesObject = true,
        .call = json(
            "POST", [](const Fixture &f) { return "/v1/vaults/" + f.vaultId + "/items"; },
            [](const Fixture &, const Fixture &) { return itemBody(crypto::newId()); })}},
      {"PUT /v1/items/{itemId}",
       {.needs = kEdit,
        .hiddenWithoutView = true,
        .namesObject = true,
        .call = json(
            "PUT", [](const Fixture &f) { return "/v1/items/" + f.itemId; },
            [](const Fixture &f, const Fixture &) {
              // Carries the revision the fixture's item was created with, so the edit starts from
              // the item's current state and a refusal can come only from the missing right.
              Json body = itemBody(f.itemId);
              body["revision"] = f.itemRevision;
              return body;
            })}},
      {"DELETE /v1/items/{itemId}",
       {.needs = kDelete,
        .hiddenWithoutView = true,
        .namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/items/" + f.itemId; })}},
      {"GET /v1/items/{itemId}/versions",
       {.needs = kView,
        .hiddenWithoutView = true,
        .namesObject = true,
        .call = json("GET", [](const Fixture &f) { return "/v1/items/" + f.itemId + "/versions"; })}},
      // Attachments change with their item: create or edit is enough, so no single bit
      // taken away refuses them.
      {"POST /v1/items/{itemId}/files",
       {.namesObject = true,
        .call = [](const ServerProcess &server, const std::string &token, const Fixture &target, const Fixture &) {
          // A new file id, since the fixture's own is taken by the file already uploaded. The
          // caller's fixture isn't needed, so that parameter has no name.
          return uploadFile(server, token, target.vaultId, target.itemId, crypto::newId());
        }}},
      {"GET /v1/files/{fileId}",
       {.needs = kView,
        .hiddenWithoutView = true,
        .namesObject = true,
        .call = json("GET", [](const Fixture &f) { return "/v1/files/" + f.fileId; })}},
      {"DELETE /v1/files/{fileId}",
       {.hiddenWithoutView = true,
        .namesObject = true,
        .call = json("DELETE", [](const Fixture &f) { return "/v1/files/" + f.fileId; })}},
      // Moving within one vault needs create there; another account's file is missing.
      {"POST /v1/files/move",
       {.needs = kCreate | kDelete, // a move creates in the target and deletes from the source
        .hiddenWithoutView = true,
        .namesObject = true,
        .call = json(
            "POST", [](const Fixture &) { return std::string("/v1/files/move"); },
            [](const Fixture &target, const Fixture &own) {
              // Takes the file from the target and moves it into the caller's own vault. With
              // another account's file the destination is therefore fine and the 404 is about the
              // file. In the permission test both fixtures are the same one, so source and
              // destination share a vault and both the create and the delete right are taken from
              // it.
              return Json{{"fileIds", {target.fileId}}, {"vaultId", own.vaultId}, {"itemId", own.itemId}};
            })}},
  };
  return e;
}

// Registers the routes on a local router, without starting a server, and reads back its table. The
// tests loop over this list and not over expectations(), so a newly added route is covered at
// once.
std::vector<http::RouteInfo> routeTable() {
  http::Router router;
  routes::addAllRoutes(router);
  return router.table();
}

std::string keyOf(const http::RouteInfo &r) { return r.method + " " + r.pattern; }

TEST(AuthorisationMatrixTest, EveryRouteHasItsCase) {
  auto expected = expectations();
  for (const auto &route : routeTable()) {
    auto it = expected.find(keyOf(route));
    // Stops at the first route without an entry and names it. The tests further down look entries
    // up with at(), which would only throw without saying which route was meant.
    ASSERT_NE(it, expected.end()) << keyOf(route) << " has no authorisation case: add one";
    EXPECT_EQ(route.auth, it->second.auth) << keyOf(route);
  }
}

TEST(AuthorisationMatrixTest, WithoutASessionEverySignedInRouteAnswers401) {
  ServerProcess server;
  for (const auto &route : routeTable()) {
    if (!route.auth) continue;
    std::string path = route.pattern;
    // Swaps each {name} for a new id, searching again until no brace is left. In
    // "/v1/items/{itemId}/files" the braces stand at 10 and 17, so 17 - 10 + 1 = 8 characters go,
    // both braces included.
    for (auto open = path.find('{'); open != std::string::npos; open = path.find('{'))
      path.replace(open, path.find('}', open) - open + 1, crypto::newId());
    // The ids belong to nothing and the body is empty, yet the answer has to be 401: the session
    // is checked before the path's objects or the body are looked at.
    Reply r = server.request(route.method, "/api" + path, Json::object());
    EXPECT_EQ(r.status, 401) << keyOf(route);
    EXPECT_EQ(r.json()["code"], "unauthorized") << keyOf(route);
  }
}

TEST(AuthorisationMatrixTest, AnotherAccountsObjectReadsAsMissingAndIsUntouched) {
  ServerProcess server;
  Person p = signUp(server, "caller@example.test");
  Person q = signUp(server, "owner@example.test");
  auto expected = expectations();
  for (const auto &route : routeTable()) {
    const auto &e = expected.at(keyOf(route));
    if (!e.namesObject) continue;
    // New fixtures for each route, as some of the calls delete or move things when they succeed;
    // one route's effect can't then decide the next one's result.
    Fixture mine = makeFixture(server, p);
    Fixture theirs = makeFixture(server, q);
    // The caller is p throughout: q's fixture is the target, and p's own fills the parts that have
    // to belong to the caller.
    Reply r = e.call(server, p.token(), theirs, mine);
    // 404 and not 403, so that the answer doesn't tell the caller that the object exists.
    EXPECT_EQ(r.status, 404) << keyOf(route) << ": " << r.body;
    // Still there, unchanged, for its owner.
    Json items = server.request("GET", "/api/v1/vaults/" + theirs.vaultId + "/items?since=0", std::nullopt, q.token())
                     .json()["items"];
    // An ASSERT, since the next line reads the first element. Together the checks cover deletion
    // (one item left), editing (same revision) and the attachment (still served).
    ASSERT_EQ(items.size(), 1u) << keyOf(route);
    EXPECT_EQ(items[0]["revision"], theirs.itemRevision) << keyOf(route);
    EXPECT_EQ(server.request("GET", "/api/v1/files/" + theirs.fileId, std::nullopt, q.token()).status, 200)
        << keyOf(route);
  }
}

TEST(AuthorisationMatrixTest, EachPermissionBitTakenAwayRefusesTheRoutesThatNeedIt) {
  ServerProcess server;
  Person p = signUp(server, "member@example.test");
  auto expected = expectations();
  for (const auto &route : routeTable()) {
    const auto &e = expected.at(keyOf(route));
    // Leaves out the routes under "/me/", which don't depend on vault rights. Removing a device is
    // among them, and its fixture names the very device p is signed in on, so calling it would end
    // the session the remaining routes use.
    if (!e.call || !e.bits || route.pattern.find("/me/") != std::string::npos) continue;
    // Visits 1, 2, 4 and so on up to kManage. A permission with a higher bit than kManage wouldn't
    // be reached, so this bound has to move along with a new one.
    for (std::int64_t bit = 1; bit <= store::kManage; bit <<= 1) {
      Fixture f = makeFixture(server, p);
      // Keeps all rights but one: if all of them were binary 111, taking away 010 would leave 101.
      // The fixture is new for each bit, since a call that is allowed may delete the vault or the
      // item.
      setPerms(server, f.vaultId, store::kAllPermissions & ~bit);
      Reply r = e.call(server, p.token(), f, f);
      // Works out the expected status, with 0 for "any 2xx". The 404 case has to come first:
      // reading an item's versions needs kView and is also hidden without it, so asking for
      // `needs` first would expect 403. For the file move, losing kView gives 404, losing kCreate
      // or kDelete gives 403, and losing any other bit must change nothing.
      int want = ((e.hiddenWithoutView && bit == store::kView) || (e.goneWithout & bit)) ? 404
                 : (e.needs & bit)                                                        ? 403
                                                                                          : 0;
      if (want)
        EXPECT_EQ(r.status, want) << keyOf(route) << " without bit " << bit << ": " << r.body;
      else
        EXPECT_TRUE(r.status >= 200 && r.status < 300) << keyOf(route) << " without bit " << bit << ": " << r.status
                                                       << " " << r.body;
    }
  }
}

// A session that outlived its member's suspension (one made by a request that raced it)
// opens no signed-in route.
TEST(AuthorisationMatrixTest, ASuspendedMembersSessionOpensNoSignedInRoute) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test", "families");
  Person member = joinTeam(server, owner, "member@example.test");
  Fixture mine = makeFixture(server, member);
  // Shows that the session works before the suspension, so the 401s below are due to the status
  // and not to a bad token.
  ASSERT_EQ(server.request("GET", "/api/v1/vaults/" + mine.vaultId + "/items?since=0", std::nullopt, member.token())
                .status,
            200);
  // Changed in the table and not through the suspend route, so that the session itself stays as it
  // was and the member's status alone is left to stop it.
  sql(server, "UPDATE team_members SET status = 'suspended' WHERE account_id = '" + member.accountId + "'");
  for (const auto &route : routeTable()) {
    if (!route.auth) continue;
    // Ids of the member's own objects where the route names them, else new ones.
    std::string path = route.pattern;
    // The member's own, existing objects, so a route that let the session through would have
    // something real to answer with. Names not listed here, such as {groupId} or {token}, get a
    // new id.
    const std::map<std::string, std::string> own = {{"{vaultId}", mine.vaultId}, {"{itemId}", mine.itemId},
                                                    {"{fileId}", mine.fileId},   {"{shareId}", mine.shareId},
                                                    {"{deviceId}", mine.deviceId}, {"{accountId}", member.accountId},
                                                    {"{memberId}", member.accountId}};
    for (auto open = path.find('{'); open != std::string::npos; open = path.find('{')) {
      // Keeps both braces, because the map's keys are written with them.
      std::string name = path.substr(open, path.find('}', open) - open + 1);
      path.replace(open, name.size(), own.count(name) ? own.at(name) : crypto::newId());
    }
    Reply r = server.request(route.method, "/api" + path, Json::object(), member.token());
    EXPECT_EQ(r.status, 401) << keyOf(route) << ": " << r.body;
  }
}

// The recovery routes that open or reset someone's account, called by an administrator on the
// owner and on another administrator: 403, while the owner may on an administrator.
TEST(AuthorisationMatrixTest, NobodyRecoversTheOwnerAndOnlyTheOwnerAnAdministrator) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test", "starter");
  Person admin = joinTeam(server, owner, "admin@example.test", "admin");
  Person other = joinTeam(server, owner, "other@example.test", "admin");
  // Random bytes of the right length in base64. The keys and wraps in this test are never opened,
  // so their content doesn't matter.
  auto b64 = [](std::size_t n) { return crypto::toBase64(crypto::randomBytes(n)); };
  // The outer braces around the wrap make "wraps" an array holding one object, here the owner's.
  // The JSON library reads a list of name and value pairs as an object and other lists as arrays,
  // so dropping a pair of braces changes the shape.
  Json pair = {{"recoveryPub", b64(32)}, {"wraps", {{{"accountId", owner.accountId}, {"wrappedPriv", b64(80)}}}}};
  ASSERT_EQ(server.request("PUT", "/api/v1/team/recovery", pair, owner.token()).status, 204);
  // All three have an escrow before the cases run. A refusal below therefore can't be put down to
  // there being nothing to fetch, and the owner's 200 has something to return.
  for (const Person *p : {&owner, &admin, &other})
    ASSERT_EQ(server.request("PUT", "/api/v1/me/escrow",
                             Json{{"version", 1}, {"wrappedKey", b64(80)}, {"encBundle", envelope()}}, p->token())
                  .status,
              204);
  // Who calls, on whose account, and the status expected for reading the escrow and for starting a
  // recovery.
  struct Case {
    const Person *by;
    const Person *of;
    int escrow, recovery;
  };
  // The first two rows are refusals for an administrator, on the owner and on a fellow
  // administrator. The third is the same pair of calls by the owner on an administrator, which
  // shows that the requests are well formed and that the 403s depend on the caller.
  for (const auto &c : std::vector<Case>{{&admin, &owner, 403, 403}, {&admin, &other, 403, 403}, {&owner, &admin, 200, 204}}) {
    const std::string base = "/api/v1/team/members/" + c.of->accountId;
    EXPECT_EQ(server.request("GET", base + "/escrow", std::nullopt, c.by->token()).status, c.escrow) << c.of->email;
    Json start = {{"codeSalt", b64(16)}, {"codeAuth", b64(32)}, {"encBundle", envelope()}};
    EXPECT_EQ(server.request("POST", base + "/recovery", start, c.by->token()).status, c.recovery) << c.of->email;
  }
}

// Pending members and guests read of the organisation no one's address but their own.
TEST(AuthorisationMatrixTest, PendingMembersAndGuestsReadNoOneElsesAddress) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test", "business");
  Person member = joinTeam(server, owner, "member@example.test");
  Person guest = joinTeam(server, owner, "guest@example.test", "guest");
  // The last argument leaves the membership unconfirmed, so this person has an account and a
  // session but is still pending.
  Person pending = joinTeam(server, owner, "pending@example.test", "member", false);
  // An open invitation, whose address belongs to no account yet; it is checked apart from the
  // members' below.
  inviteToken(server, owner, "invited@example.test");
  const std::vector<const Person *> everyone = {&owner, &member, &guest, &pending};
  for (const Person *who : {&guest, &pending}) {
    // Kept as raw text, so an address counts wherever in the record it appears, not just in the
    // fields one would think of. The loop below wants the reader's own address present and the
    // others absent. For the search to work no test address may be contained in another, as
    // "member@" would be in "other-member@".
    std::string team = server.request("GET", "/api/v1/team", std::nullopt, who->token()).body;
    for (const Person *other : everyone)
      EXPECT_EQ(team.find(other->email) != std::string::npos, other == who) << who->email << " reads " << other->email;
    EXPECT_EQ(team.find("invited@example.test"), std::string::npos) << who->email;
  }
}

// Administrator routes called by a confirmed member of a family: 403, and nothing of the
// owner's changes.
TEST(AuthorisationMatrixTest, AMemberCallingAnAdministratorRouteGets403) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test", "families");
  Person member = joinTeam(server, owner, "member@example.test");
  // The owner's fixture includes a group, as owners may create them. The member's has none, since
  // that request is refused and makeFixture goes on without it.
  Fixture theirs = makeFixture(server, owner);
  Fixture mine = makeFixture(server, member);
  auto expected = expectations();
  // One pair of fixtures serves all the routes, unlike in the tests above: every call here should
  // be refused and so leave them as they are.
  for (const auto &route : routeTable()) {
    const auto &e = expected.at(keyOf(route));
    if (!e.admin) continue;
    // The targets are the owner's objects, in the member's own organisation, so they can't be
    // answered as another organisation's and the role alone decides.
    Reply r = e.call(server, member.token(), theirs, mine);
    EXPECT_EQ(r.status, 403) << keyOf(route) << ": " << r.body;
  }
  Json team = server.request("GET", "/api/v1/team", std::nullopt, owner.token()).json();
  // "Renamed" is what the PATCH case sends, so finding it would mean that the refused call had
  // taken effect.
  EXPECT_NE(team["team"]["name"], "Renamed");
  // Still empty, so the autoLockMin of 5 wasn't stored.
  EXPECT_EQ(team["team"]["policies"], Json::object());
  // The one group is the owner's fixture's: a second would mean that the POST went through, none
  // that the DELETE did.
  EXPECT_EQ(team["groups"].size(), 1u);
  // Owner and member, both still there after the calls to suspend, remove and invite.
  EXPECT_EQ(team["members"].size(), 2u);
}

} // namespace
} // namespace zqr::server::testing
