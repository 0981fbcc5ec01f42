// Joining an organisation with an account one already has, against the real service: who may
// accept which invitation, leaving a family or team only when the request says so, an owner
// held back while others are still in their organisation, and what comes along (the person's
// own vaults) and what stays (the old organisation's shared vaults).
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zqr::server::testing {
namespace {

// Lets people who already have an account accept invitations on a running service, then checks
// both sides of the move: the joiner's profile and vaults, and the members, key work and activity
// of the organisation they left. Each test starts with its own server and one team that does the
// inviting. The usual path is inviteToken, then accept as the joiner, then reads through get() to
// see the effect. An accepted joiner is only pending until the team confirms them.
class JoinTest : public ::testing::Test {
public:
  void SetUp() override { team = signUp(server, "lead@example.test", "starter"); }
  // Takes the path without its "/api" prefix, unlike direct calls to server.request, and drops the
  // status.
  Json get(const std::string &path, const Person &p) {
    return server.request("GET", "/api" + path, std::nullopt, p.token()).json();
  }
  // The default empty body gives no consent to leave anything; a body with "leave" names the
  // organisation to be left by its id.
  Reply accept(const Person &p, const std::string &token, const Json &body = Json::object()) {
    return server.request("POST", "/api/v1/invitations/" + token + "/accept", body, p.token());
  }
  // Gives an empty string when the team object has no id. `value` works only on an object, so
  // /v1/me has to send one for accounts of every kind.
  std::string teamIdOf(const Person &p) { return get("/v1/me", p)["team"].value("id", ""); }
  Json memberRow(const Person &admin, const std::string &email) {
    // Kept in a variable because a range-for directly over a part of the returned temporary would
    // outlive it.
    Json record = get("/v1/team", admin);
    for (const auto &m : record["members"])
      if (m["email"] == email) return m;
    // Null means not listed, which is how a test sees that a member is gone.
    return nullptr;
  }
  ServerProcess server;
  Person team;
};

TEST_F(JoinTest, WhoMayAcceptWhichInvitation) {
  struct Case {
    const char *name;
    // Makes the person and the token they accept with; returns the body they send.
    std::function<Json(Person &who, std::string &token)> setUp;
    int status;
    const char *code; // the refusal's code, or empty
  };
  // All rows run in turn against one server and one team, so each uses addresses of its own; a
  // repeated one would meet the account left by an earlier row.
  const std::vector<Case> cases = {
      {"an individual account",
       [&](Person &who, std::string &token) {
         who = signUp(server, "solo@example.test");
         token = inviteToken(server, team, who.email);
         return Json::object();
       },
       200, ""},
      {"an invitation for another address",
       [&](Person &who, std::string &token) {
         who = signUp(server, "other@example.test");
         // The token is real but meant for someone else. The refusal carries the same code as a
         // token that was never made, so it does not tell the two apart.
         token = inviteToken(server, team, "someone.else@example.test");
         return Json::object();
       },
       400, "bad_invite"},
      {"a token the service never made",
       [&](Person &who, std::string &token) {
         who = signUp(server, "guess@example.test");
         token = "nothing-like-a-real-token";
         return Json::object();
       },
       400, "bad_invite"},
      {"an expired invitation",
       [&](Person &who, std::string &token) {
         who = signUp(server, "late@example.test");
         token = inviteToken(server, team, who.email);
         // Puts the expiry into the past directly in the database, so the test need not wait for
         // it.
         sql(server, "UPDATE invitations SET expires_at = 1 WHERE email = 'late@example.test'");
         return Json::object();
       },
       410, "invite_expired"},
      {"someone already in the organisation",
       [&](Person &who, std::string &token) {
         who = joinTeam(server, team, "inside@example.test");
         token = inviteToken(server, signUp(server, "elsewhere@example.test", "families"), who.email);
         // An invitation of their own organisation, made before they joined it.
         sql(server, "UPDATE invitations SET team_id = '" + teamIdOf(team) + "' WHERE email = 'inside@example.test'");
         // Names the organisation correctly, so a missing consent cannot be the reason for the
         // refusal.
         return Json{{"leave", teamIdOf(who)}};
       },
       409, "already_member"},
      {"a family member who does not say they leave",
       [&](Person &who, std::string &token) {
         Person family = signUp(server, "parent@example.test", "families");
         who = joinTeam(server, family, "child@example.test");
         token = inviteToken(server, team, who.email);
         return Json::object();
       },
       409, "leave_organisation"},
      {"a family member who names another organisation to leave",
       [&](Person &who, std::string &token) {
         Person family = signUp(server, "parent2@example.test", "families");
         who = joinTeam(server, family, "child2@example.test");
         token = inviteToken(server, team, who.email);
         // This is the id of the team being joined, not of the family. Naming some organisation is
         // not enough; it must be the one the person is in now.
         return Json{{"leave", teamIdOf(team)}};
       },
       409, "leave_organisation"},
      {"a family member who leaves their family",
       [&](Person &who, std::string &token) {
         Person family = signUp(server, "parent3@example.test", "families");
         who = joinTeam(server, family, "child3@example.test");
         token = inviteToken(server, team, who.email);
         return Json{{"leave", teamIdOf(who)}};
       },
       200, ""},
      {"the owner of a family with another member",
       [&](Person &who, std::string &token) {
         who = signUp(server, "head@example.test", "families");
         joinTeam(server, who, "kid@example.test", "member", false); // pending counts too
         token = inviteToken(server, team, who.email);
         return Json{{"leave", teamIdOf(who)}};
       },
       409, "owner_has_members"},
      {"the owner of a family of one",
       [&](Person &who, std::string &token) {
         who = signUp(server, "alone@example.test", "families");
         token = inviteToken(server, team, who.email);
         // With nobody else in the family, the owner needs only the same consent as any member.
         return Json{{"leave", teamIdOf(who)}};
       },
       200, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Person who;
    std::string token;
    // Fills `who` and `token`, so it has to run before the two are used; the organisation is read
    // next, while the accept has not yet changed it.
    Json body = c.setUp(who, token);
    const std::string before = teamIdOf(who);
    Reply r = accept(who, token, body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(r.json()["code"], c.code);
      EXPECT_FALSE(r.json().value("detail", "").empty()) << "a refusal the join screen can show";
      EXPECT_EQ(teamIdOf(who), before) << "a refused join changes nothing";
      // The checks below hold only for an accepted invitation.
      continue;
    }
    EXPECT_EQ(r.json()["team"]["id"], teamIdOf(team));
    EXPECT_EQ(r.json()["team"]["status"], "pending");
    EXPECT_EQ(r.json()["team"]["role"], "member");
    EXPECT_EQ(memberRow(team, who.email)["status"], "pending");
    EXPECT_TRUE(vaultsOf(server, who).count(who.vaultId)) << "their own vault comes along";
    // Sends exactly the request that has just succeeded, so only the used token can be the reason
    // for the 400.
    EXPECT_EQ(accept(who, token, body).status, 400) << "the invitation is spent";
  }
}

TEST_F(JoinTest, AJoinerIsConfirmedAsUsualAndTheOldFamilyLetsThemGo) {
  Person parent = signUp(server, "mum@example.test", "families");
  Person child = joinTeam(server, parent, "teen@example.test");
  const std::string familyId = teamIdOf(child);
  const std::string familyVault = createSharedVault(server, parent, Json::array({{{"kind", "everyone"}, {"perms", 63}}}));
  // Comes after the child has joined and the vault exists, so that the child gets access to it.
  // The assertion below makes sure of that; otherwise the vault's absence after leaving would
  // prove nothing.
  shareWaitingKeys(server, parent, familyVault);
  ASSERT_TRUE(vaultsOf(server, child).count(familyVault));

  confirmEmail(server, team); // so the invitation is mailed
  // The returned token is not used: the one cut out of the mail is accepted instead, as it is the
  // mailed link that proves the address.
  inviteToken(server, team, child.email);
  std::string mail = latestMail(server.outbox(), child.email).value_or("");
  // Skips the seven characters of "invite=" and then cuts at the next "&": "invite=abc&x=1" gives
  // "abc". With no "&" the rest of the mail would stay on.
  std::string mailed = mail.substr(mail.find("invite=") + 7);
  mailed = mailed.substr(0, mailed.find('&'));
  Reply r = accept(child, mailed, {{"leave", familyId}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["account"]["emailVerified"], true) << "the mailed link proves the address";

  // The family no longer counts them, and its shared vault waits for a new key.
  EXPECT_TRUE(memberRow(parent, child.email).is_null());
  auto childVaults = vaultsOf(server, child);
  EXPECT_FALSE(childVaults.count(familyVault));
  EXPECT_TRUE(childVaults.count(child.vaultId));
  // Only the shared vault is listed: the child had access to that one, so the family has to give
  // it a new key.
  EXPECT_EQ(get("/v1/team/key-work", parent)["rotate"], Json::array({familyVault}));
  bool left = false;
  // Held in a variable for the same reason as in memberRow. The loop accepts the entry at any
  // position, since other events are logged as well.
  Json activity = get("/v1/team/activity", parent);
  for (const auto &e : activity["activity"]) left = left || e["action"] == "member.left";
  EXPECT_TRUE(left);

  // The new organisation confirms them like anyone who joined.
  Json body = {{"keySig", keySigFor(server, team.accountId, team.token(), child.accountId)}};
  ASSERT_EQ(server.request("POST", "/api/v1/team/members/" + child.accountId + "/confirm", body, team.token()).status,
            204);
  EXPECT_EQ(get("/v1/me", child)["team"]["status"], "active");
  EXPECT_EQ(get("/v1/me", child)["team"]["name"], get("/v1/me", team)["team"]["name"]);
}

TEST_F(JoinTest, AnOwnerJoinsOnceTheyAreAloneAndTheirOrganisationCloses) {
  Person owner = signUp(server, "founder2@example.test", "families");
  Person kid = joinTeam(server, owner, "kid2@example.test");
  const std::string familyId = teamIdOf(owner);
  const std::string shared = createSharedVault(server, owner, Json::array({{{"kind", "everyone"}, {"perms", 63}}}));
  // Left open on purpose: it must not count as a member who holds the owner back, and it must
  // disappear along with the family.
  inviteToken(server, owner, "never.came@example.test");
  const std::string token = inviteToken(server, team, owner.email);

  // First try while the child is still a member: consent to leave is given, and the refusal comes
  // all the same.
  Reply held = accept(owner, token, {{"leave", familyId}});
  ASSERT_EQ(held.status, 409);
  EXPECT_EQ(held.json()["code"], "owner_has_members");

  ASSERT_EQ(server.request("DELETE", "/api/v1/team/members/" + kid.accountId, std::nullopt, owner.token()).status, 204);
  // The same token again: a refused accept does not use up the invitation. The only thing that
  // changed in between is the child's removal.
  Reply r = accept(owner, token, {{"leave", familyId}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["team"]["status"], "pending");

  // What the family shared was the owner's alone: it is their private vault now, and the
  // family (with its open invitation) is gone.
  auto vaults = vaultsOf(server, owner);
  ASSERT_TRUE(vaults.count(shared));
  // Shared when it was created and now private, so the vault outlives the organisation it was
  // shared in.
  EXPECT_EQ(vaults[shared]["kind"], "private");
  EXPECT_TRUE(vaults.count(owner.vaultId));
  auto db = openDatabase(server);
  // Asked of the database itself, as no account is left in the family to ask for it over the API.
  // The count is there to read only after step().
  auto st = db->query("SELECT count(*) FROM teams WHERE id = ?1", familyId);
  st.step();
  EXPECT_EQ(st.int64(0), 0);
  auto inv = db->query("SELECT count(*) FROM invitations WHERE email = 'never.came@example.test'");
  inv.step();
  EXPECT_EQ(inv.int64(0), 0);
  // The team's administrators are not given the joiner's vaults.
  EXPECT_FALSE(vaultsOf(server, team).count(shared));
  EXPECT_FALSE(vaultsOf(server, team).count(owner.vaultId));
}

} // namespace
} // namespace zqr::server::testing
