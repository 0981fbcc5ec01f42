// Shared vaults against the real service: grants and the access they give, the key-work
// list after every change of people, key hand-out, rotation and its refusals, Travel
// Mode, vaults nobody can open, and idempotent repeats after a right was lost.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// Grants travel as an array of kind, id and perms, and the everyone kind carries an empty id. The
// grants test compares the service's answer with this array as a whole, so the field names and the
// empty id must match what is read back.
Json everyone(std::int64_t perms) { return Json::array({{{"kind", "everyone"}, {"id", ""}, {"perms", perms}}}); }
Json person(const Person &p, std::int64_t perms) {
  return Json::array({{{"kind", "member"}, {"id", p.accountId}, {"perms", perms}}});
}
// Fresh random bytes each time, 80 before base64. The rotations that succeed carry keys like
// these, so the service takes a wrapped key without opening it, and no test here can unwrap one.
std::string randomKey() { return crypto::toBase64(crypto::randomBytes(80)); }
// Version 1 is where a new vault starts. After one rotation a caller must pass 2, or the write is
// answered with stale_key. The body suits a create; for an edit the caller adds the revision it
// last read.
Json item(const std::string &id, std::int64_t keyVersion = 1) {
  return {{"id", id}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", keyVersion}, {"trashed", false}};
}

// gtest builds a new fixture object for each test, so each gets its own service and accounts and
// nothing carries over. The members are public because the step lambdas of the key-work test reach
// call, owner and server through a SharedVaultsTest reference, which protected access would refuse
// from the derived test class.
class SharedVaultsTest : public ::testing::Test {
public:
  // The owner comes first because the member joins the owner's team. The outsider signs up
  // separately and stays out of that team, which is why vault requests made as the outsider expect
  // 404 where the member's expect 403.
  void SetUp() override {
    owner = signUp(server, "owner@example.test", "families");
    member = joinTeam(server, owner, "member@example.test");
    outsider = signUp(server, "outsider@example.test");
  }
  Json keyWork(const Person &p) { return get("/v1/team/key-work", p); }
  // Gives back the parsed body without looking at the status, so a refusal shows up only as
  // missing fields in the caller's checks. Use call when the status matters.
  Json get(const std::string &path, const Person &p) {
    return server.request("GET", "/api" + path, std::nullopt, p.token()).json();
  }
  // The default body is an empty object, not an absent one, so a GET or DELETE made through here
  // sends {} as well. A test that repeats a request passes the same idem both times.
  Reply call(const std::string &method, const std::string &path, const Person &p, const Json &body = Json::object(),
             const std::string &idem = {}) {
    return server.request(method, "/api" + path, body, p.token(), idem);
  }
  // Judged by the person's own vault list, which leaves out a vault whose current key they lack.
  // False therefore means either no access or a key not handed out yet; the tests share the
  // waiting keys first when they mean the former.
  bool holds(const Person &p, const std::string &vaultId) { return vaultsOf(server, p).count(vaultId) > 0; }
  // A list missing from the answer arrives as null, which iterates as empty, so the result is then
  // false.
  static bool lists(const Json &list, const std::string &id) {
    return std::find(list.begin(), list.end(), Json(id)) != list.end();
  }
  // The rotate body a client sends after reading members and items.
  Json rotation(const std::string &vaultId, const Person &holder) {
    // The holder must be allowed to read both lists. Whatever changes after these two reads makes
    // the body out of date, and the service is expected to refuse it.
    Json members = get("/v1/vaults/" + vaultId + "/members", holder);
    Json items = get("/v1/vaults/" + vaultId + "/items?since=0", holder);
    // The version read here is the one being replaced: a body with fromKeyVersion 1 leaves the
    // vault at version 2.
    Json body = {{"fromKeyVersion", members["keyVersion"]}, {"encMeta", envelope()}, {"items", Json::array()},
                 {"members", Json::array()}};
    // The listing can hold entries flagged deleted, and only the others get new envelopes. Each
    // keeps the revision just read, so an edit made in between is noticed.
    for (const auto &i : items["items"])
      if (!i["deleted"].get<bool>())
        body["items"].push_back(
            {{"id", i["id"]}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"revision", i["revision"]}});
    // Both lists are needed: holders would lose the vault without a new key, and people still
    // waiting get theirs in the same step. Leaving a holder out is refused with members_changed.
    for (const char *list : {"members", "pending"})
      for (const auto &m : members[list]) body["members"].push_back({{"accountId", m["accountId"]}, {"wrappedKey", randomKey()}});
    return body;
  }
  // Constructed with the fixture, so it exists before SetUp signs anybody up.
  ServerProcess server;
  Person owner, member, outsider;
};

// A grant and the key are two separate steps: the grant makes the member pending, and the vault
// appears in their list only after somebody who holds the key hands it out.
TEST_F(SharedVaultsTest, AGrantedMemberWaitsForTheKeyThenHoldsIt) {
  std::string v = createSharedVault(server, owner, everyone(63));
  EXPECT_FALSE(holds(member, v));
  Json work = keyWork(owner);
  EXPECT_TRUE(lists(work["share"], v));
  // Nobody has lost access, so there is a key to hand out but none to replace.
  EXPECT_TRUE(work["rotate"].empty());
  // The founder's recovery-key upkeep (no recovery key pair yet) counts as one more.
  EXPECT_EQ(get("/v1/vaults", owner)["work"], 2);
  EXPECT_EQ(get("/v1/vaults", member)["work"], 0); // not a manager: nothing to do

  Json members = get("/v1/vaults/" + v + "/members", owner);
  EXPECT_EQ(members["keyVersion"], 1);
  EXPECT_EQ(members["teamId"], get("/v1/me", owner)["team"]["id"]);
  // ASSERT, because the next line indexes the array and must not run on an empty one.
  ASSERT_EQ(members["members"].size(), 1u);
  EXPECT_EQ(members["members"][0]["accountId"], owner.accountId);
  ASSERT_EQ(members["pending"].size(), 1u);
  Json waiting = members["pending"][0];
  EXPECT_EQ(waiting["accountId"], member.accountId);
  EXPECT_TRUE(waiting.contains("keySig"));
  EXPECT_TRUE(waiting.contains("signerSign"));
  // The signing key that comes with the waiting member is the owner's own, the same value the
  // owner reads from /v1/me.
  EXPECT_EQ(waiting["signerSign"], get("/v1/me", owner)["keys"]["publicKeys"]["sign"]);

  // Acts with the owner's rights. Afterwards nobody is pending, so the share list empties and the
  // work count falls from 2 to 1.
  shareWaitingKeys(server, owner, v);
  auto vaults = vaultsOf(server, member);
  ASSERT_TRUE(vaults.count(v));
  EXPECT_EQ(vaults[v]["kind"], "shared");
  EXPECT_EQ(vaults[v]["perms"], 63);
  EXPECT_TRUE(keyWork(owner)["share"].empty());
  EXPECT_EQ(get("/v1/vaults", owner)["work"], 1); // the recovery-key upkeep is left

  // The member writes items; the outsider cannot see the vault at all.
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/items", member, item(crypto::newId())).status, 200);
  // An outsider gets 404, the answer for a vault that isn't there, so the refusal doesn't reveal
  // that it exists.
  EXPECT_EQ(call("GET", "/v1/vaults/" + v + "/items?since=0", outsider).status, 404);
  EXPECT_EQ(call("GET", "/v1/vaults/" + v + "/members", outsider).status, 404);
}

// Sends each management request as a member who holds the key with perms 63, and again as the
// outsider. The member can see the vault and is told 403; the outsider is told 404.
TEST_F(SharedVaultsTest, WhoMayManageAndHandOutKeys) {
  std::string v = createSharedVault(server, owner, everyone(63));
  shareWaitingKeys(server, owner, v);
  struct Case {
    const char *method;
    std::string path;
    Json body;
  };
  // A null body marks a request sent without one; the loop turns it into nullopt.
  std::vector<Case> cases = {
      {"GET", "/v1/vaults/" + v + "/access", nullptr},
      {"PUT", "/v1/vaults/" + v + "/access", {{"grants", everyone(255)}}},
      {"POST", "/v1/vaults/" + v + "/keys", {{"keyVersion", 1}, {"keys", Json::array()}}},
      {"POST", "/v1/vaults/" + v + "/rotate",
       {{"fromKeyVersion", 1}, {"encMeta", envelope()}, {"items", Json::array()}, {"members", Json::array()}}},
      {"PATCH", "/v1/vaults/" + v, {{"travelSafe", true}}},
      {"DELETE", "/v1/vaults/" + v, nullptr},
  };
  // Each case has to be refused for the next one to mean anything, since all of them and the key
  // checks further down use the same vault.
  for (const auto &c : cases) {
    // Writes get a new idempotency key per request, so none can be taken for a repeat of another.
    // The comparison with std::string compares text; two char pointers would compare addresses.
    Reply r = server.request(c.method, "/api" + c.path, c.body.is_null() ? std::nullopt : std::optional<Json>(c.body),
                             member.token(), c.method == std::string("GET") ? "" : crypto::newId());
    EXPECT_EQ(r.status, 403) << c.method << " " << c.path << ": " << r.body;
    r = server.request(c.method, "/api" + c.path, c.body.is_null() ? std::nullopt : std::optional<Json>(c.body),
                       outsider.token(), c.method == std::string("GET") ? "" : crypto::newId());
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path << ": " << r.body;
  }
  // Members don't make shared vaults or share their own.
  Json body = {{"id", crypto::newId()}, {"kind", "shared"}, {"encMeta", envelope()}, {"wrappedKey", randomKey()},
               {"grants", Json::array()}};
  EXPECT_EQ(call("POST", "/v1/vaults", member, body).status, 403);
  EXPECT_EQ(call("POST", "/v1/vaults/" + member.vaultId + "/share", member, {{"grants", everyone(1)}}).status, 403);
  // Keys go only to people with access.
  Reply r = call("POST", "/v1/vaults/" + v + "/keys", owner,
                 {{"keyVersion", 1}, {"keys", {{{"accountId", outsider.accountId}, {"wrappedKey", randomKey()}}}}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "members_changed");
  // The vault is still at version 1, and with an empty key list the version 7 is the only thing
  // left to refuse.
  r = call("POST", "/v1/vaults/" + v + "/keys", owner, {{"keyVersion", 7}, {"keys", Json::array()}});
  EXPECT_EQ(r.json()["code"], "stale_key");
}

TEST_F(SharedVaultsTest, GrantsAreReadBackAndCheckedAndGuestsSkipEveryone) {
  // The guest joins before the vaults are made, so being passed over by the everyone grant can't
  // come from joining late.
  Person guest = joinTeam(server, owner, "guest@example.test", "guest");
  std::string v = createSharedVault(server, owner, everyone(3));
  std::string direct = createSharedVault(server, owner, person(guest, 1));
  shareWaitingKeys(server, owner, v);
  shareWaitingKeys(server, owner, direct);
  // Keys for both vaults have been handed out by now, so a vault missing from a list means no
  // access, not a key still on its way.
  EXPECT_FALSE(holds(guest, v));
  EXPECT_TRUE(holds(guest, direct));
  EXPECT_TRUE(holds(member, v));
  EXPECT_FALSE(holds(member, direct));

  Json grants = get("/v1/vaults/" + v + "/access", owner)["grants"];
  EXPECT_EQ(grants, everyone(3));
  // In turn: a real account from outside the team, a group id that was never created, an unknown
  // kind, perms one above 255, and a string where an array belongs.
  for (const Json &bad : {Json::array({{{"kind", "member"}, {"id", outsider.accountId}, {"perms", 1}}}),
                          Json::array({{{"kind", "group"}, {"id", crypto::newId()}, {"perms", 1}}}),
                          Json::array({{{"kind", "world"}, {"id", ""}, {"perms", 1}}}), everyone(256), Json("x")}) {
    Reply r = call("PUT", "/v1/vaults/" + v + "/access", owner, {{"grants", bad}});
    EXPECT_EQ(r.status, 400) << bad.dump();
  }
  // A refused PUT must leave the earlier grants as they were, not cleared or half replaced.
  EXPECT_EQ(get("/v1/vaults/" + v + "/access", owner)["grants"], everyone(3));
  // The owner's vault from sign-up is not a shared one, so it has no grants to set.
  Reply r = call("PUT", "/v1/vaults/" + owner.vaultId + "/access", owner, {{"grants", everyone(1)}});
  EXPECT_EQ(r.json()["code"], "not_shared");
}

// Every change of people feeds the key-work list: losing access asks for a new key,
// gaining it asks for a hand-out.
TEST_F(SharedVaultsTest, MembershipChangesFeedTheKeyWorkList) {
  using Change = std::function<void(SharedVaultsTest &, const Person &m, const std::string &vault,
                                    const std::string &group)>;
  // keepsAccess drives the checks: false expects the vault in the rotate list and gone from the
  // person's own list, true expects the opposite of both.
  struct Step {
    const char *what;
    Change change;
    bool keepsAccess;
  };
  std::vector<Step> steps = {
      {"grant revoked",
       [](SharedVaultsTest &t, const Person &, const std::string &v, const std::string &) {
         // PUT replaces the whole grant list, so an empty array takes back every grant.
         t.call("PUT", "/v1/vaults/" + v + "/access", t.owner, {{"grants", Json::array()}});
       },
       false},
      {"suspended",
       [](SharedVaultsTest &t, const Person &m, const std::string &, const std::string &) {
         t.call("POST", "/v1/team/members/" + m.accountId + "/suspend", t.owner);
       },
       false},
      {"taken out of the group",
       [](SharedVaultsTest &t, const Person &, const std::string &, const std::string &g) {
         // memberIds is the complete new membership, so an empty array removes the person while
         // the group and its grant remain.
         t.call("PATCH", "/v1/team/groups/" + g, t.owner, {{"name", "Crew"}, {"memberIds", Json::array()}});
       },
       false},
      {"group deleted",
       [](SharedVaultsTest &t, const Person &, const std::string &, const std::string &g) {
         t.call("DELETE", "/v1/team/groups/" + g, t.owner);
       },
       false},
      {"removed from the team",
       [](SharedVaultsTest &t, const Person &m, const std::string &, const std::string &) {
         t.call("DELETE", "/v1/team/members/" + m.accountId, t.owner);
       },
       false},
      {"closed their account",
       [](SharedVaultsTest &t, const Person &m, const std::string &, const std::string &) {
         // The order matters: start sends the code by mail, and the last request needs it. If no
         // mail came, codeIn gets an empty text instead of an empty optional being dereferenced,
         // and the checks after the step report the failure.
         t.call("POST", "/v1/me/close/start", m);
         std::string code = codeIn(latestMail(t.server.outbox(), m.email).value_or(""));
         t.call("POST", "/v1/me/close", m, {{"code", code}});
       },
       false},
      {"made a guest (the group grant stays)",
       [](SharedVaultsTest &t, const Person &m, const std::string &, const std::string &) {
         // Guests are passed over by everyone grants only. This access comes through a group, so
         // it stays and no new key is asked for.
         t.call("PATCH", "/v1/team/members/" + m.accountId, t.owner, {{"role", "guest"}});
       },
       true},
      {"made an administrator",
       [](SharedVaultsTest &t, const Person &m, const std::string &, const std::string &) {
         t.call("PATCH", "/v1/team/members/" + m.accountId, t.owner, {{"role", "admin"}});
       },
       true},
  };
  int n = 0;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    // Each step gets its own person, group and vault, so a removal in one can't colour the next.
    // The counter is raised before use, giving step1, step2 and so on as addresses.
    Person m = joinTeam(server, owner, "step" + std::to_string(++n) + "@example.test");
    Json group = call("POST", "/v1/team/groups", owner, {{"name", "Crew"}, {"memberIds", {m.accountId}}}).json();
    std::string v = createSharedVault(server, owner, {{{"kind", "group"}, {"id", group["id"]}, {"perms", 3}}});
    shareWaitingKeys(server, owner, v);
    // The person must hold the key before the change, or losing access would give no reason to
    // rotate and the step would prove nothing.
    ASSERT_TRUE(holds(m, v));
    step.change(*this, m, v, group["id"]);
    Json work = keyWork(owner);
    EXPECT_EQ(lists(work["rotate"], v), !step.keepsAccess);
    // None of the changes leaves somebody new waiting, so share stays free of this vault whether
    // or not access was kept.
    EXPECT_FALSE(lists(work["share"], v));
    EXPECT_EQ(holds(m, v), step.keepsAccess);
    if (!step.keepsAccess) {
      // The body is read after the change, so the person who lost access is no longer in it. A
      // successful rotation is what takes the vault off the list.
      EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/rotate", owner, rotation(v, owner)).status, 204);
      EXPECT_FALSE(lists(keyWork(owner)["rotate"], v));
    }
  }
}

// Until the rotation, the person who lost access still holds the vault's key: item writes
// under it are refused, and go through again under the new key.
TEST_F(SharedVaultsTest, ItemWritesWaitForThePendingRotation) {
  std::string v = createSharedVault(server, owner, {{{"kind", "member"}, {"id", member.accountId}, {"perms", 3}}});
  shareWaitingKeys(server, owner, v);
  // This local hides the item() helper for the rest of the test.
  Json item = {{"id", crypto::newId()}, {"encOverview", envelope()}, {"encDetails", envelope()},
               {"keyVersion", 1},       {"trashed", false}};
  Reply saved = call("POST", "/v1/vaults/" + v + "/items", owner, item);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The member already has the key, so taking the grant away is what puts the vault in rotate.
  ASSERT_EQ(call("PUT", "/v1/vaults/" + v + "/access", owner, Json{{"grants", Json::array()}}).status, 204);
  ASSERT_TRUE(lists(keyWork(owner)["rotate"], v));

  // The create gets a new id and the edit the current revision, so neither can be refused as a
  // duplicate or as out of date. Version 1 is also still current, which leaves the pending
  // rotation as the only reason.
  Json fresh = item;
  fresh["id"] = crypto::newId();
  Json edit = item;
  edit["revision"] = saved.json()["revision"];
  for (const auto &[method, path, body] :
       {std::tuple{"POST", "/v1/vaults/" + v + "/items", fresh}, std::tuple{"PUT", "/v1/items/" + item["id"].get<std::string>(), edit}}) {
    Reply r = call(method, path, owner, body);
    EXPECT_EQ(r.status, 409) << method << " " << r.body;
    EXPECT_EQ(r.json()["code"], "rotation_pending") << method;
  }
  ASSERT_EQ(call("POST", "/v1/vaults/" + v + "/rotate", owner, rotation(v, owner)).status, 204);
  // The rotation moved the vault from 1 to 2. The id can be used again because the refused create
  // stored nothing.
  fresh["keyVersion"] = 2;
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/items", owner, fresh).status, 200);
}

TEST_F(SharedVaultsTest, GainingAccessAgainPutsTheVaultInShare) {
  std::string v = createSharedVault(server, owner, everyone(3));
  shareWaitingKeys(server, owner, v);
  // Suspension ends access that came through the everyone grant, so the rotation that follows
  // makes a new key for the owner alone.
  call("POST", "/v1/team/members/" + member.accountId + "/suspend", owner);
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/rotate", owner, rotation(v, owner)).status, 204);
  // Suspension ended the member's sessions and refuses sign-in until reactivated.
  Reply refused = signIn(server, member.email, member.srpX, member.device).reply;
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["code"], "suspended");
  // Brings back the access but not the key: the everyone grant covers the member again, while the
  // key they were given belongs to version 1.
  call("POST", "/v1/team/members/" + member.accountId + "/reactivate", owner);
  Reply back = signIn(server, member.email, member.srpX, member.device).reply;
  ASSERT_EQ(back.status, 200) << back.body;
  // The earlier session ended with the suspension, so the new one has to be in place before the
  // requests made as the member below.
  member.session = back.json()["session"];
  Json work = keyWork(owner);
  EXPECT_TRUE(lists(work["share"], v));
  // Gaining access exposes nothing to replace, so only a hand-out is asked for.
  EXPECT_TRUE(work["rotate"].empty());
  // The member's key is from before the rotation: nothing listed until the new one comes.
  EXPECT_FALSE(holds(member, v));
  shareWaitingKeys(server, owner, v);
  auto vaults = vaultsOf(server, member);
  ASSERT_TRUE(vaults.count(v));
  EXPECT_EQ(vaults[v]["keyVersion"], 2);
}

TEST_F(SharedVaultsTest, RotationRefusesWhatChangedSinceItWasRead) {
  std::string v = createSharedVault(server, owner, everyone(63));
  shareWaitingKeys(server, owner, v);
  // Kept so that this item can be edited later. With two items in the vault, leaving one out still
  // sends a list that isn't empty.
  std::string first = crypto::newId();
  call("POST", "/v1/vaults/" + v + "/items", member, item(first));
  call("POST", "/v1/vaults/" + v + "/items", member, item(crypto::newId()));
  // Read once and reused: each edit takes its own copy by value, so one case's change never
  // reaches the next.
  Json base = rotation(v, owner);

  struct Case {
    const char *what;
    std::function<Json(Json)> edit;
    const char *code;
  };
  // Each edit spoils one part of a body that would otherwise pass, so the code shows which check
  // refused it. For example, the vault is at version 1, so fromKeyVersion 0 is stale.
  std::vector<Case> cases = {
      {"older key version", [](Json b) { b["fromKeyVersion"] = 0; return b; }, "stale_key"},
      {"an item left out", [](Json b) { b["items"].erase(0); return b; }, "items_changed"},
      {"an unknown item", [](Json b) { b["items"][0]["id"] = crypto::newId(); return b; }, "items_changed"},
      {"an item edited since", [](Json b) { b["items"][0]["revision"] = 0; return b; }, "items_changed"},
      {"a key holder left out", [](Json b) { b["members"].erase(0); return b; }, "members_changed"},
      {"someone without access",
       [this](Json b) {
         b["members"].push_back({{"accountId", outsider.accountId}, {"wrappedKey", randomKey()}});
         return b;
       },
       "members_changed"},
  };
  // The loop depends on every case being refused. One accepted rotation would move the vault to
  // version 2, and the cases after it would all answer stale_key.
  for (const auto &c : cases) {
    Reply r = call("POST", "/v1/vaults/" + v + "/rotate", owner, c.edit(base));
    EXPECT_EQ(r.status, 409) << c.what;
    EXPECT_EQ(r.json()["code"], c.code) << c.what;
  }
  EXPECT_EQ(vaultsOf(server, owner)[v]["keyVersion"], 1); // nothing changed

  // A write between reading and rotating is caught by its revision.
  Json items = get("/v1/vaults/" + v + "/items?since=0", owner)["items"];
  // An edit needs the current revision. It is looked up by id because the order of the listing is
  // not relied on.
  Json edit = item(first);
  for (const auto &i : items)
    if (i["id"] == first) edit["revision"] = i["revision"];
  // This raises the revision of one item. The version, the set of items and the key holders in
  // base still match, so the revision alone has to stop the rotation.
  ASSERT_EQ(call("PUT", "/v1/items/" + first, member, edit).status, 200);
  Reply r = call("POST", "/v1/vaults/" + v + "/rotate", owner, base);
  EXPECT_EQ(r.json()["code"], "items_changed");

  // Read again: it goes through, once; the same body again is stale.
  base = rotation(v, owner);
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/rotate", owner, base).status, 204);
  // The body still says fromKeyVersion 1 while the vault is now at 2.
  r = call("POST", "/v1/vaults/" + v + "/rotate", owner, base);
  EXPECT_EQ(r.json()["code"], "stale_key");
  // No hand-out is needed here: the rotation body carried a new key for the member too.
  auto vaults = vaultsOf(server, member);
  EXPECT_EQ(vaults[v]["keyVersion"], 2);
  Json rotated = get("/v1/vaults/" + v + "/items?since=0", member);
  for (const auto &i : rotated["items"]) EXPECT_EQ(i["keyVersion"], 2);
  // Writes under the old key are refused.
  r = call("POST", "/v1/vaults/" + v + "/items", member, item(crypto::newId(), 1));
  EXPECT_EQ(r.json()["code"], "stale_key");
}

// The key and body stay the same while the rights shrink, so the answers go 200, 200, 403, 404. A
// stored answer may be replayed only while the caller could still make the request.
TEST_F(SharedVaultsTest, AnIdempotentRepeatDoesNotOutliveTheRight) {
  std::string v = createSharedVault(server, owner, everyone(63));
  shareWaitingKeys(server, owner, v);
  std::string key = crypto::newIdempotencyKey();
  Json body = item(crypto::newId());
  ASSERT_EQ(call("POST", "/v1/vaults/" + v + "/items", member, body, key).status, 200);
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/items", member, body, key).status, 200); // replayed
  // With perms 1 the member still sees the vault, so the lost write right is reported as 403.
  call("PUT", "/v1/vaults/" + v + "/access", owner, {{"grants", everyone(1)}});
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/items", member, body, key).status, 403);
  // Without a grant the vault is hidden from the member, so the same repeat now gets 404.
  call("PUT", "/v1/vaults/" + v + "/access", owner, {{"grants", Json::array()}});
  EXPECT_EQ(call("POST", "/v1/vaults/" + v + "/items", member, body, key).status, 404);

  // An administrator's shared vault, repeated after they were made a member.
  Person admin = joinTeam(server, owner, "admin@example.test", "admin");
  Json vault = {{"id", crypto::newId()}, {"kind", "shared"}, {"encMeta", envelope()}, {"wrappedKey", randomKey()},
                {"grants", Json::array()}};
  key = crypto::newIdempotencyKey();
  ASSERT_EQ(call("POST", "/v1/vaults", admin, vault, key).status, 204);
  // Only the role changes. Members can't create shared vaults, so the earlier 204 must not be
  // replayed.
  call("PATCH", "/v1/team/members/" + admin.accountId, owner, {{"role", "member"}});
  EXPECT_EQ(call("POST", "/v1/vaults", admin, vault, key).status, 403);
  // The same key on a different route is refused for the missing right as well.
  EXPECT_EQ(call("POST", "/v1/team/invitations", admin, {{"email", "x@example.test"}}, key).status, 403);
}

TEST_F(SharedVaultsTest, TrashingNeedsTheDeleteRight) {
  // The bits add up to 15, which lets the member create and edit items but not delete them.
  std::string v = createSharedVault(server, owner, everyone(1 | 2 | 4 | 8));
  shareWaitingKeys(server, owner, v);
  std::string id = crypto::newId();
  Json stored = call("POST", "/v1/vaults/" + v + "/items", member, item(id)).json();
  Json edit = item(id);
  edit["revision"] = stored["revision"];
  edit["trashed"] = true;
  // Trashing goes through the ordinary edit route, so the service has to look at the flag in the
  // body and not just at the method.
  EXPECT_EQ(call("PUT", "/v1/items/" + id, member, edit).status, 403);
  edit["trashed"] = false;
  // The same body and revision pass once the flag is off, so the flag alone caused the refusal and
  // the refused edit changed nothing.
  EXPECT_EQ(call("PUT", "/v1/items/" + id, member, edit).status, 200);
  EXPECT_EQ(call("DELETE", "/v1/items/" + id, member).status, 403);
}

TEST_F(SharedVaultsTest, TravelModeHidesVaultsThatAreNotSafeForTravel) {
  // Both vaults have the same grants and both keys are handed out, so the travelSafe mark is the
  // only difference between them.
  std::string safe = createSharedVault(server, owner, everyone(3));
  std::string unsafe = createSharedVault(server, owner, everyone(3));
  shareWaitingKeys(server, owner, safe);
  shareWaitingKeys(server, owner, unsafe);
  ASSERT_EQ(call("PATCH", "/v1/vaults/" + safe, owner, {{"travelSafe", true}}).status, 204);

  Reply r = call("PUT", "/v1/me/travel", member, {{"on", true}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["team"]["travel"], true);
  auto vaults = vaultsOf(server, member);
  EXPECT_TRUE(vaults.count(safe));
  EXPECT_FALSE(vaults.count(unsafe));
  EXPECT_FALSE(vaults.count(member.vaultId)); // the private vault too, unless marked safe
  EXPECT_EQ(get("/v1/vaults", member)["travel"], true);
  // Hidden means more than left out of the list: asking for the items directly gets 404 too.
  EXPECT_EQ(call("GET", "/v1/vaults/" + unsafe + "/items?since=0", member).status, 404);
  EXPECT_TRUE(vaultsOf(server, owner).count(unsafe)); // others unaffected

  // The vault returns without another hand-out, so travel mode hides it and leaves the member's
  // key in place.
  call("PUT", "/v1/me/travel", member, {{"on", false}});
  EXPECT_TRUE(vaultsOf(server, member).count(unsafe));

  // An administrator switches it for a member; the policy can forbid turning it on.
  EXPECT_EQ(call("PUT", "/v1/team/members/" + member.accountId + "/travel", owner, {{"on", true}}).status, 204);
  EXPECT_FALSE(vaultsOf(server, member).count(unsafe));
  // Switched off before the policy changes, so the refusals below concern turning it on from an
  // off state.
  call("PUT", "/v1/team/members/" + member.accountId + "/travel", owner, {{"on", false}});
  ASSERT_EQ(call("PUT", "/v1/team/policies", owner, {{"allowTravelMode", false}}).status, 204);
  r = call("PUT", "/v1/me/travel", member, {{"on", true}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json()["code"], "travel_not_allowed");
  // The policy binds the owner acting for a member as well.
  EXPECT_EQ(call("PUT", "/v1/team/members/" + member.accountId + "/travel", owner, {{"on", true}}).status, 403);
  // Turning it off stays allowed under the policy, even when it is off already.
  EXPECT_EQ(call("PUT", "/v1/me/travel", member, {{"on", false}}).status, 200);
}

TEST_F(SharedVaultsTest, AVaultNobodyCanOpenIsDeletedByAnAdministrator) {
  Person admin = joinTeam(server, owner, "admin@example.test", "admin");
  // With no grants the administrator who creates the vault is its only key holder, so removing
  // that person leaves nobody who can open it.
  std::string v = createSharedVault(server, admin, Json::array());
  call("POST", "/v1/vaults/" + v + "/items", admin, item(crypto::newId()));
  // While a key holder remains, even the owner can't delete the vault by this route.
  Reply r = call("DELETE", "/v1/team/vaults/" + v, owner);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "has_key_holders");
  ASSERT_EQ(call("DELETE", "/v1/team/members/" + admin.accountId, owner).status, 204);

  // The team record lists the vault although the owner can't open it, which is how an
  // administrator finds it.
  Json record = get("/v1/team", owner);
  // Without this flag a vault missing from the record would skip the checks in the loop and the
  // test would pass.
  bool found = false;
  for (const auto &vault : record["vaults"])
    if (vault["id"] == v) {
      found = true;
      EXPECT_EQ(vault["keyHolders"], 0);
      EXPECT_EQ(vault["items"], 1);
    }
  EXPECT_TRUE(found);
  // The two refusals come before the owner's delete, because afterwards there is no vault left to
  // test them on.
  EXPECT_EQ(call("DELETE", "/v1/team/vaults/" + v, member).status, 403);
  EXPECT_EQ(call("DELETE", "/v1/team/vaults/" + v, outsider).status, 404);
  EXPECT_EQ(call("DELETE", "/v1/team/vaults/" + v, owner).status, 204);
  Json after = get("/v1/team", owner);
  for (const auto &vault : after["vaults"]) EXPECT_NE(vault["id"], v);
}

TEST_F(SharedVaultsTest, SharingAPrivateVaultAndNesting) {
  std::string id = crypto::newId();
  // No kind is sent, which gives a private vault; the share request below is what turns it into a
  // shared one.
  ASSERT_EQ(call("POST", "/v1/vaults", owner, {{"id", id}, {"encMeta", envelope()}, {"wrappedKey", randomKey()}}).status,
            204);
  // Stored before sharing, so the member's count of 1 at the end shows that existing items come
  // along.
  call("POST", "/v1/vaults/" + id + "/items", owner, item(crypto::newId()));
  ASSERT_EQ(call("POST", "/v1/vaults/" + id + "/share", owner, {{"grants", everyone(1)}}).status, 204);
  EXPECT_EQ(vaultsOf(server, owner)[id]["kind"], "shared");
  // Sharing works once per vault, and the owner's primary vault can't be shared at all; both
  // answer 409.
  EXPECT_EQ(call("POST", "/v1/vaults/" + id + "/share", owner, {{"grants", everyone(1)}}).status, 409);
  EXPECT_EQ(call("POST", "/v1/vaults/" + owner.vaultId + "/share", owner, {{"grants", everyone(1)}}).status, 409);
  shareWaitingKeys(server, owner, id);
  EXPECT_EQ(get("/v1/vaults/" + id + "/items?since=0", member)["items"].size(), 1u);

  // The last argument is the parent, returned as parentId in the owner's list.
  std::string child = createSharedVault(server, owner, everyone(1), id);
  EXPECT_EQ(vaultsOf(server, owner)[child]["parentId"], id);
}

} // namespace
} // namespace zqr::server::testing
