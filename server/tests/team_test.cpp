// Organisations against the real service: invitations (mail, lookup, expiry, address),
// joining and confirmation, roles and the last-administrator rule, removal, groups,
// policies, name and logo, the activity log and the reports, what pending members and guests
// read of the organisation, and suspension closing every way in.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace zqr::server::testing {
namespace {

// Every test runs against its own server with a new starter team and its owner, so counts of
// mails, members and groups begin from a known state.
class TeamTest : public ::testing::Test {
public:
  void SetUp() override { owner = signUp(server, "founder@example.test", "starter"); }
  // Gives only the parsed body and drops the status, so it suits reads that are expected to work.
  // Where the status matters, the tests use call or server.request.
  Json get(const std::string &path, const Person &p) {
    return server.request("GET", "/api" + path, std::nullopt, p.token()).json();
  }
  // The body defaults to an empty JSON object, so even a GET or DELETE made through here sends
  // one.
  Reply call(const std::string &method, const std::string &path, const Person &p, const Json &body = Json::object()) {
    return server.request(method, "/api" + path, body, p.token());
  }
  // Asks as the owner, who sees every entry with its address, including invitations that have no
  // account yet. A null result means that the address is not in the team, and the removal tests
  // rely on that.
  Json memberRow(const std::string &emailAddress) {
    Json team = get("/v1/team", owner);
    for (const auto &m : team["members"])
      if (m["email"] == emailAddress) return m;
    return nullptr;
  }
  ServerProcess server;
  Person owner;
};

TEST_F(TeamTest, AnInvitationIsMailedLookedUpAndAccepted) {
  // Needed first: an owner whose address is not confirmed is refused with email_unconfirmed and no
  // mail goes out.
  confirmEmail(server, owner);
  Reply r = call("POST", "/v1/team/invitations", owner, {{"email", "  New.Person@Example.test "}, {"role", "admin"}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json result = r.json();
  EXPECT_EQ(result["emailed"], true);
  EXPECT_EQ(result["email"], "new.person@example.test");
  std::string link = result["link"];
  EXPECT_NE(link.find("/#invite="), std::string::npos);
  EXPECT_NE(link.find("&email=new.person%40example.test"), std::string::npos);
  // Cuts out what stands between "invite=", seven characters long, and the "&". With "invite=" at
  // position 30 and "&" at 60, the token starts at 37 and has 60 - 30 - 7 = 23 characters.
  std::string token = link.substr(link.find("invite=") + 7, link.find('&') - link.find("invite=") - 7);
  EXPECT_GE(token.size(), 16u);
  // The mail's link is the administrator's with a mark added to the token.
  auto mail = latestMail(server.outbox(), "new.person@example.test");
  ASSERT_TRUE(mail);
  // The link up to the "&" must appear in the mail. The whole link must not, because the mark
  // stands between the token and the "&".
  EXPECT_NE(mail->find(link.substr(0, link.find('&'))), std::string::npos);
  EXPECT_EQ(mail->find(link), std::string::npos);

  // Sent without a session, since the person invited has no account yet and the token is all they
  // have.
  Reply lookup = server.request("GET", "/api/v1/invitations/" + token);
  ASSERT_EQ(lookup.status, 200) << lookup.body;
  EXPECT_EQ(lookup.json()["invitedBy"], "Test Person");
  EXPECT_EQ(lookup.json()["teamName"], "Test Person");
  EXPECT_EQ(lookup.json()["plan"], "starter");
  EXPECT_EQ(lookup.json()["role"], "admin");
  EXPECT_EQ(memberRow("new.person@example.test")["status"], "invited");

  // Signs up with the individual plan but gives the token, and the token decides: the checks below
  // find the owner's team and the invited role.
  Person joined = signUp(server, "new.person@example.test", "individual", token);
  Json me = get("/v1/me", joined);
  EXPECT_EQ(me["team"]["id"], get("/v1/me", owner)["team"]["id"]);
  EXPECT_EQ(me["team"]["role"], "admin");
  EXPECT_EQ(me["team"]["status"], "pending");
  // The vault listing tells pending people their state as well, so a client can explain why
  // nothing is there.
  EXPECT_EQ(get("/v1/vaults", joined)["status"], "pending");
  Json row = memberRow("new.person@example.test");
  EXPECT_EQ(row["status"], "pending");
  EXPECT_EQ(row["accountId"], joined.accountId);
  // The public keys are visible while the member is still pending, because the administrator has
  // to sign over them to confirm.
  EXPECT_TRUE(row["publicKeys"].contains("box"));
  // Pending people run nothing yet.
  EXPECT_EQ(call("POST", "/v1/team/invitations", joined, {{"email", "x@example.test"}}).status, 403);
  // The invitation is spent.
  EXPECT_EQ(server.request("GET", "/api/v1/invitations/" + token).status, 404);

  // A signature that does not verify over the member's keys is refused, not stored.
  Reply bad = call("POST", "/v1/team/members/" + joined.accountId + "/confirm", owner,
                   {{"keySig", crypto::toBase64(crypto::randomBytes(64))}});
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(bad.json()["code"], "bad_signature");
  // The refused signature must not have changed the status, or the correct confirmation that
  // follows would meet not_pending.
  EXPECT_EQ(get("/v1/me", joined)["team"]["status"], "pending");
  ASSERT_EQ(call("POST", "/v1/team/members/" + joined.accountId + "/confirm", owner,
                 {{"keySig", keySigFor(server, owner.accountId, owner.token(), joined.accountId)}})
                .status,
            204);
  EXPECT_EQ(get("/v1/me", joined)["team"]["status"], "active");
  // The same kind of random signature that got bad_signature before now gets not_pending: for an
  // active member whose signature holds, the state is judged before the signature.
  r = call("POST", "/v1/team/members/" + joined.accountId + "/confirm", owner,
           {{"keySig", crypto::toBase64(crypto::randomBytes(64))}});
  EXPECT_EQ(r.json()["code"], "not_pending");
  // An administrator now, who invites once their own address is confirmed.
  EXPECT_EQ(call("POST", "/v1/team/invitations", joined, {{"email", "x@example.test"}}).json()["code"],
            "email_unconfirmed");
  // Confirming the address is the only thing that changes between the refused invitation and the
  // accepted one.
  confirmEmail(server, joined);
  EXPECT_EQ(call("POST", "/v1/team/invitations", joined, {{"email", "x@example.test"}}).status, 200);
}

// The token of the invitation link in the newest invitation mail to `to`.
std::string mailedInvitationToken(const ServerProcess &server, const std::string &to) {
  // Without a mail the text is empty, the search finds nothing and the result is an empty token.
  std::string mail = latestMail(server.outbox(), to).value_or("");
  auto start = mail.find("invite=");
  if (start == std::string::npos) return {};
  start += 7;
  // Takes everything up to the "&", so the mark that the mail adds to the token is part of the
  // result. The token inviteToken returns does not have it.
  return mail.substr(start, mail.find('&', start) - start);
}

TEST_F(TeamTest, SignUpMailsTheConfirmationCodeUnlessTheInvitationMailProvedTheAddress) {
  // Invitations are mailed only by an inviter whose own address is confirmed.
  confirmEmail(server, owner);
  struct Case {
    const char *what;
    std::string email;
    std::string plan;
    // Receives the address and returns the token to sign up with. A nullptr makes an empty
    // std::function, which tests false in the loop.
    std::function<std::string(const std::string &)> token; // none: no invitation
    // Whether the address counts as confirmed straight after signing up, which also means that no
    // confirmation mail is sent.
    bool proven;
  };
  const std::vector<Case> cases = {
      {"an individual account", "solo@example.test", "individual", nullptr, false},
      {"a new team", "boss@example.test", "business", nullptr, false},
      {"through the link the administrator passed on", "linked@example.test", "individual",
       [&](const std::string &email) { return inviteToken(server, owner, email); }, false},
      {"through the link in the invitation mail", "mailed@example.test", "individual",
       [&](const std::string &email) {
         // Called for its mail alone. The token it returns is the administrator's and would prove
         // nothing about who reads the mailbox.
         inviteToken(server, owner, email);
         return mailedInvitationToken(server, email);
       },
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string token = c.token ? c.token(c.email) : std::string();
    // Counted after the token is made, because making one mails an invitation. Counted earlier,
    // that mail would be taken for the confirmation mail.
    std::size_t before = mailCount(server.outbox());
    Person p = signUp(server, c.email, c.plan, token);
    EXPECT_EQ(get("/v1/me", p)["account"]["emailVerified"], c.proven);
    // Exactly one mail for an address still to be confirmed and none for a proven one, so both a
    // missing and a needless mail fail here.
    EXPECT_EQ(mailCount(server.outbox()), before + (c.proven ? 0 : 1));
    // A proven address has no code to enter, so the rest of the loop does not apply to it.
    if (c.proven) continue;
    auto mail = latestMail(server.outbox(), c.email);
    ASSERT_TRUE(mail);
    EXPECT_NE(mail->find("Subject: Confirm your email for Zentrovale Vault"), std::string::npos);
    // The mailed code has to work as well as arrive: entering it turns emailVerified true for an
    // address that started out unproven.
    Reply confirmed = call("POST", "/v1/me/verify-email", p, {{"code", codeIn(*mail)}});
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    EXPECT_EQ(confirmed.json()["account"]["emailVerified"], true);
  }
  // A mark nobody made is no token, and the mailed token is no better for another address.
  std::string token = inviteToken(server, owner, "forged@example.test");
  Person p;
  Json body = signUpBody(p, "forged@example.test", "individual");
  // The first part is a valid token and only the added mark is made up. The whole is refused, not
  // accepted as the plain token without proof.
  body["invite"] = {{"token", token + "AAAAAAAAAAAAAAAAAAAA"}};
  EXPECT_EQ(server.request("POST", "/api/v1/auth/register", body).json()["code"], "bad_invite");
  body = signUpBody(p, "someone.else@example.test", "individual");
  // Here the mark is genuine but the address is not the invited one, so a correct mark does not
  // loosen the tie to the address.
  body["invite"] = {{"token", mailedInvitationToken(server, "forged@example.test")}};
  EXPECT_EQ(server.request("POST", "/api/v1/auth/register", body).json()["code"], "bad_invite");
  // The mailed token looks the invitation up like the plain one.
  Reply lookup = server.request("GET", "/api/v1/invitations/" + mailedInvitationToken(server, "forged@example.test"));
  EXPECT_EQ(lookup.status, 200) << lookup.body;
}

TEST_F(TeamTest, InvitationsWorkOnlyInTimeAndForTheInvitedAddress) {
  std::string token = inviteToken(server, owner, "late@example.test");
  // Sets the expiry to the distant past in the table instead of waiting. There is only one
  // invitation, so no WHERE is needed.
  sql(server, "UPDATE invitations SET expires_at = 1");
  Reply r = server.request("GET", "/api/v1/invitations/" + token);
  // An expired invitation answers 410 and an unknown token 404, so the person can be told to ask
  // for a new link.
  EXPECT_EQ(r.status, 410);
  EXPECT_EQ(r.json()["code"], "invite_expired");
  Person p;
  Json body = signUpBody(p, "late@example.test", "individual");
  body["invite"] = {{"token", token}};
  // Signing up checks the expiry itself; a client that skips the lookup gets no further.
  EXPECT_EQ(server.request("POST", "/api/v1/auth/register", body).json()["code"], "invite_expired");
  // The row stays in the list and is marked as expired, so the administrator can see that the
  // invitation needs renewing.
  EXPECT_EQ(memberRow("late@example.test")["inviteExpired"], true);

  // A new link replaces the old one and starts 14 days again.
  std::string renewed = inviteToken(server, owner, "late@example.test");
  // The old token is now unknown and not merely expired: 404 where it gave 410 before.
  EXPECT_EQ(server.request("GET", "/api/v1/invitations/" + token).status, 404);
  EXPECT_EQ(server.request("GET", "/api/v1/invitations/" + renewed).status, 200);
  // The token is valid and in time, so the address that differs is the only reason for the
  // refusal.
  body = signUpBody(p, "someone.else@example.test", "individual");
  body["invite"] = {{"token", renewed}};
  r = server.request("POST", "/api/v1/auth/register", body);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "bad_invite");
  body["invite"] = {{"token", "nothing-like-a-real-token"}};
  EXPECT_EQ(server.request("POST", "/api/v1/auth/register", body).json()["code"], "bad_invite");
  EXPECT_EQ(server.request("GET", "/api/v1/invitations/nothing-like-a-real-token").status, 404);
}

TEST_F(TeamTest, InvitationsAreRefusedWhereTheyCannotWork) {
  // On the individual plan and, further down, with a confirmed address. The refusal in its case is
  // therefore about having no organisation to invite to.
  Person alone = signUp(server, "alone@example.test");
  // The one inviter whose address is deliberately left unconfirmed. The families plan allows
  // invitations, so the address is what stops this one.
  Person unconfirmed = signUp(server, "unsure@example.test", "families");
  confirmEmail(server, owner);
  confirmEmail(server, alone);
  // Taken after the sign-ups and confirmations, which send mails of their own.
  const auto mailsBefore = mailCount(server.outbox());
  struct Case {
    const Person *who;
    Json body;
    int status;
    const char *code;
  };
  // Each case has one reason to fail, and the codes tell them apart. The owner's role cannot be
  // given by invitation, and the owner's own address is already a member's.
  std::vector<Case> cases = {
      {&alone, {{"email", "a@example.test"}}, 403, "forbidden"},
      {&owner, {{"email", "not an address"}}, 400, "bad_email"},
      {&owner, {{"email", "b@example.test"}, {"role", "owner"}}, 400, "bad_role"},
      {&owner, {{"email", "founder@example.test"}}, 409, "already_member"},
      // The mail carries names the inviter chose to a stranger: only a confirmed address sends it.
      {&unconfirmed, {{"email", "c@example.test"}}, 403, "email_unconfirmed"},
  };
  for (const auto &c : cases) {
    Reply r = call("POST", "/v1/team/invitations", *c.who, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.json()["code"], c.code) << c.body.dump();
  }
  EXPECT_EQ(mailCount(server.outbox()), mailsBefore) << "no refused invitation is mailed";
}

// Whether an invited address already has an account elsewhere is not told: the answer and
// the mail are the same as for an address without one.
TEST_F(TeamTest, InvitingAnAddressWithAnAccountAnswersAsForOneWithout) {
  confirmEmail(server, owner);
  // This person signs up on their own, so the account lives in another team than the inviter's.
  signUp(server, "taken@example.test");
  Reply taken = call("POST", "/v1/team/invitations", owner, {{"email", "taken@example.test"}});
  Reply fresh = call("POST", "/v1/team/invitations", owner, {{"email", "fresh@example.test"}});
  ASSERT_EQ(taken.status, 200) << taken.body;
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  // Only the presence and type of each field are compared, because the address and the token in
  // the link differ by nature. A field missing or null in one answer alone would give away that
  // the account exists.
  for (const char *field : {"emailed", "email", "link"}) {
    EXPECT_TRUE(taken.json().contains(field)) << field;
    EXPECT_EQ(taken.json()[field].type(), fresh.json()[field].type()) << field;
  }
  EXPECT_EQ(taken.json()["emailed"], true);
  // Both addresses must get a mail, since leaving one out would tell the same thing.
  EXPECT_TRUE(latestMail(server.outbox(), "taken@example.test"));
  EXPECT_TRUE(latestMail(server.outbox(), "fresh@example.test"));
}

TEST_F(TeamTest, AnInvitationsRoleChangesAndItIsWithdrawnByAddress) {
  std::string token = inviteToken(server, owner, "maybe@example.test");
  // An invitation has no account id, so the address takes its place in the path, with "@" written
  // as %40.
  ASSERT_EQ(call("PATCH", "/v1/team/members/maybe%40example.test", owner, {{"role", "guest"}}).status, 204);
  EXPECT_EQ(memberRow("maybe@example.test")["role"], "guest");
  // The token made before the change still works and shows the new role, so changing a role does
  // not call for a new link.
  EXPECT_EQ(server.request("GET", "/api/v1/invitations/" + token).json()["role"], "guest");
  ASSERT_EQ(call("DELETE", "/v1/team/members/maybe%40example.test", owner).status, 204);
  EXPECT_TRUE(memberRow("maybe@example.test").is_null());
  // Withdrawing must also end the link already sent, not just take the row off the list.
  EXPECT_EQ(server.request("GET", "/api/v1/invitations/" + token).status, 404);
  // With the row gone, a second withdrawal finds nothing and answers 404.
  EXPECT_EQ(call("DELETE", "/v1/team/members/maybe%40example.test", owner).status, 404);
}

TEST_F(TeamTest, SomeoneAlwaysRunsTheOrganisation) {
  // Both join confirmed, so the refusals below come from the rules on roles and not from a pending
  // state.
  Person admin = joinTeam(server, owner, "admin@example.test", "admin");
  Person member = joinTeam(server, owner, "member@example.test");
  // The owner's row is nobody's to change.
  EXPECT_EQ(call("PATCH", "/v1/team/members/" + owner.accountId, admin, {{"role", "member"}}).status, 403);
  EXPECT_EQ(call("DELETE", "/v1/team/members/" + owner.accountId, admin).status, 403);
  EXPECT_EQ(call("POST", "/v1/team/members/" + owner.accountId + "/suspend", admin).status, 403);
  // Here the administrator aims at themselves: suspending oneself is refused like touching the
  // owner.
  EXPECT_EQ(call("POST", "/v1/team/members/" + admin.accountId + "/suspend", admin).status, 403);

  // Without the owner (account closed), the last administrator can neither step down nor leave.
  sql(server, "UPDATE accounts SET closed_at = 1 WHERE id = '" + owner.accountId + "'");
  Reply r = call("PATCH", "/v1/team/members/" + admin.accountId, admin, {{"role", "member"}});
  // A conflict and not a missing right: the same request succeeds below once there is a second
  // administrator.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "last_admin");
  r = call("DELETE", "/v1/team/members/" + admin.accountId, admin);
  // Leaving is held to the same rule as stepping down; otherwise removing oneself would be a way
  // around it.
  EXPECT_EQ(r.json()["code"], "last_admin");
  // The refusals must leave the role as it was.
  EXPECT_EQ(get("/v1/me", admin)["team"]["role"], "admin");
  // With a second administrator it can.
  ASSERT_EQ(call("PATCH", "/v1/team/members/" + member.accountId, admin, {{"role", "admin"}}).status, 204);
  // The same request that met last_admin above. The closed owner was not counted, so it was the
  // promoted member who made this possible.
  EXPECT_EQ(call("PATCH", "/v1/team/members/" + admin.accountId, admin, {{"role", "member"}}).status, 204);
  // The member is an administrator by now, so the request gets past the check of rights and fails
  // on the unknown role itself.
  EXPECT_EQ(call("PATCH", "/v1/team/members/" + member.accountId, member, {{"role", "boss"}}).json()["code"],
            "bad_role");
}

TEST_F(TeamTest, ARemovedMemberKeepsTheirAccountAndPrivateVault) {
  Person member = joinTeam(server, owner, "leaving@example.test");
  ASSERT_EQ(call("DELETE", "/v1/team/members/" + member.accountId, owner).status, 204);
  Json me = get("/v1/me", member);
  // A removed member is not left without a team: they get one of their own, on the individual plan
  // and with the owner's role.
  EXPECT_NE(me["team"]["id"], get("/v1/me", owner)["team"]["id"]);
  EXPECT_EQ(me["team"]["plan"], "individual");
  EXPECT_EQ(me["team"]["role"], "owner");
  // Their private vault moves along with them, so removal costs them the organisation's vaults but
  // not their own.
  EXPECT_TRUE(vaultsOf(server, member).count(member.vaultId));
  EXPECT_TRUE(memberRow("leaving@example.test").is_null());
  // The account still exists but is no longer in this team, so a second removal finds nobody.
  EXPECT_EQ(call("DELETE", "/v1/team/members/" + member.accountId, owner).status, 404);
}

TEST_F(TeamTest, GroupsAreMadeChangedAndDeleted) {
  Person member = joinTeam(server, owner, "grouped@example.test");
  // Has an account but belongs to another team, which serves both the membership check and the
  // deletion from outside below.
  Person stranger = signUp(server, "stranger@example.test");
  // The spaces around the name are there to be trimmed; the check below expects plain "Ops".
  Reply r = call("POST", "/v1/team/groups", owner, {{"name", "  Ops  "}, {"memberIds", {member.accountId}}});
  ASSERT_EQ(r.status, 200);
  std::string id = r.json()["id"];
  Json groups = get("/v1/team", owner)["groups"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["name"], "Ops");
  EXPECT_EQ(groups[0]["memberIds"], Json::array({member.accountId}));

  // An empty name, a person from outside the team, and a member list that is no list. Each is
  // refused as a whole, and none may rename the group on the way.
  for (const Json &bad : {Json{{"name", ""}, {"memberIds", Json::array()}},
                          Json{{"name", "X"}, {"memberIds", {stranger.accountId}}},
                          Json{{"name", "X"}, {"memberIds", "all"}}})
    EXPECT_EQ(call("PATCH", "/v1/team/groups/" + id, owner, bad).status, 400) << bad.dump();
  ASSERT_EQ(call("PATCH", "/v1/team/groups/" + id, owner, {{"name", "Ops 2"}, {"memberIds", Json::array()}}).status,
            204);
  groups = get("/v1/team", owner)["groups"];
  EXPECT_EQ(groups[0]["name"], "Ops 2");
  // The member list in the request replaces the old one, so an empty list removes everybody.
  EXPECT_TRUE(groups[0]["memberIds"].empty());
  // Someone outside the team gets 404 and not 403, so the answer does not tell them that a group
  // with this id exists.
  EXPECT_EQ(call("DELETE", "/v1/team/groups/" + id, stranger).status, 404);
  ASSERT_EQ(call("DELETE", "/v1/team/groups/" + id, owner).status, 204);
  EXPECT_TRUE(get("/v1/team", owner)["groups"].empty());
}

TEST_F(TeamTest, PoliciesAreCheckedAndSaved) {
  struct Case {
    Json body;
    int status;
  };
  // Refused are values outside a range (autoLockMin 0 and 241, minMasterLen 7 and 65), a wrong
  // type, a fraction where a whole number is needed, and an unknown key. Zero is refused for
  // autoLockMin but accepted for clipboardClearSec, so the lower limits differ by policy. An empty
  // object is accepted.
  std::vector<Case> cases = {
      {{{"minMasterLen", 7}}, 400},        {{{"minMasterLen", 65}}, 400},   {{{"autoLockMin", 0}}, 400},
      {{{"autoLockMin", 241}}, 400},       {{{"genLength", 8}}, 204},       {{{"clipboardClearSec", 601}}, 400},
      {{{"clipboardClearSec", 0}}, 204},   {{{"shareMaxDays", 31}}, 400},   {{{"allowExport", "no"}}, 400},
      {{{"autoLockMin", 5.5}}, 400},       {{{"favouriteColour", 1}}, 400}, {Json::object(), 204},
  };
  for (const auto &c : cases) EXPECT_EQ(call("PUT", "/v1/team/policies", owner, c.body).status, c.status) << c.body.dump();
  Json saved = {{"autoLockMin", 5}, {"allowShareLinks", false}, {"shareMaxDays", 7}};
  ASSERT_EQ(call("PUT", "/v1/team/policies", owner, saved).status, 204);
  // Equality with exactly these three keys shows that a save replaces the whole set: genLength and
  // clipboardClearSec, accepted in the loop above, must not linger.
  EXPECT_EQ(get("/v1/team", owner)["team"]["policies"], saved);
  Person member = joinTeam(server, owner, "policy@example.test");
  // Members receive the policies through /me, since their own client has to apply them, but they
  // may not change them.
  EXPECT_EQ(get("/v1/me", member)["team"]["policies"], saved);
  EXPECT_EQ(call("PUT", "/v1/team/policies", member, Json::object()).status, 403);
}

// The refusal quotes the unknown key cut to 40 bytes, never inside a character: a cut through the
// "é" would make the answer ill-formed UTF-8 (a 500), and its idempotency key stuck.
TEST_F(TeamTest, AnUnknownPolicyIsQuotedWithoutSplittingACharacter) {
  // The 39 letters and the two bytes of "é" make 41, so a cut at 40 falls between the two bytes.
  const Json body = {{std::string(39, 'a') + "é", true}};
  // The second round repeats the request under the same idempotency key and must get the same 400,
  // which shows that the key was not left stuck by the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Reply r = server.request("PUT", "/api/v1/team/policies", body, owner.token(), "policy-split-character");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["code"], "bad_field") << r.body;
    // The "é" is dropped whole, leaving 39 bytes of the key. The full stop belongs to the
    // sentence, not to the key.
    EXPECT_EQ(r.json()["detail"], "Unknown policy: " + std::string(39, 'a') + ".") << r.body;
  }
}

TEST_F(TeamTest, NameAndLogo) {
  // Only the opening bytes of a PNG, with no picture after them. That it is accepted below shows
  // that the service does not demand a complete image.
  const std::string png = "data:image/png;base64," + crypto::toBase64(crypto::Bytes{0x89, 'P', 'N', 'G', 13, 10, 26,
                                                                                      10, 0, 0, 0, 13});
  struct Case {
    Json body;
    int status;
  };
  // The order matters: a good name and a good logo are followed by bad ones, and the checks after
  // the loop expect the good values to be still there. An empty body is refused here, though the
  // policies accept one.
  std::vector<Case> cases = {
      {{{"name", "  Harbor IT  "}}, 204},
      {{{"name", "   "}}, 400},
      {{{"logo", png}}, 204},
      {{{"logo", "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4="}}, 400},
      {{{"logo", "data:image/png;base64,!!!"}}, 400},
      {{{"logo", "data:image/jpeg;base64," + crypto::toBase64(crypto::randomBytes(40))}}, 400},
      {{{"logo", "data:image/png;base64," + std::string(300000, 'A')}}, 400},
      {Json::object(), 400},
  };
  for (const auto &c : cases)
    EXPECT_EQ(call("PATCH", "/v1/team", owner, c.body).status, c.status) << c.body.dump().substr(0, 80);
  Json me = get("/v1/me", owner);
  EXPECT_EQ(me["team"]["name"], "Harbor IT");
  EXPECT_EQ(me["team"]["logo"], png);
  EXPECT_EQ(get("/v1/team", owner)["team"]["logo"], png);
  // An explicit null removes the logo, while a request without the field, such as the one that
  // only sets a name, does not touch it.
  ASSERT_EQ(call("PATCH", "/v1/team", owner, {{"logo", nullptr}}).status, 204);
  EXPECT_TRUE(get("/v1/me", owner)["team"]["logo"].is_null());
}

TEST_F(TeamTest, TheActivityLogAndTheReports) {
  Person member = joinTeam(server, owner, "logged@example.test", "member");
  // The grant for everyone reaches the member too, and the perms value of 3 is looked for again in
  // the access report.
  std::string v = createSharedVault(server, owner, Json::array({{{"kind", "everyone"}, {"id", ""}, {"perms", 3}}}));
  // Sends the vault key to those still waiting for it. This produces the vault.key_shared entry
  // and makes the member a key holder in the counts below.
  shareWaitingKeys(server, owner, v);
  // Has to be the last logged action, because the check for newest first expects group.saved at
  // the top.
  call("POST", "/v1/team/groups", owner, {{"name", "Ops"}, {"memberIds", Json::array()}});

  Json activity = get("/v1/team/activity", owner)["activity"];
  std::map<std::string, Json> byAction;
  // emplace keeps the first entry it meets for an action. The log runs from newest to oldest, so
  // the map holds the latest entry of each kind.
  for (const auto &e : activity) byAction.emplace(e["action"].get<std::string>(), e);
  for (const char *action : {"account.created", "member.invited", "member.joined", "member.confirmed", "vault.created",
                             "vault.key_shared", "group.saved"})
    EXPECT_TRUE(byAction.count(action)) << action;
  Json invited = byAction["member.invited"];
  EXPECT_EQ(invited["actor"]["id"], owner.accountId);
  EXPECT_EQ(invited["actor"]["email"], "founder@example.test");
  // At the time of inviting there was no account to point to, so the target is recorded by
  // address.
  EXPECT_EQ(invited["targetKind"], "email");
  EXPECT_EQ(invited["targetId"], "logged@example.test");
  EXPECT_EQ(invited["meta"]["role"], "member");
  EXPECT_EQ(byAction["group.saved"]["targetName"], "Ops");
  EXPECT_EQ(byAction["member.joined"]["actor"]["id"], member.accountId);
  EXPECT_EQ(activity[0]["action"], "group.saved"); // newest first

  Json reports = get("/v1/team/reports", owner);
  // The owner and the member are the only two people in the team.
  ASSERT_EQ(reports["people"].size(), 2u);
  EXPECT_FALSE(reports["people"][0]["lastSeenAt"].is_null());
  EXPECT_EQ(reports["recovery"]["enabled"], false);
  // Stays false when no row pairs this vault with this member, so a missing row fails just like
  // wrong permissions.
  bool memberAccess = false;
  for (const auto &a : reports["access"])
    if (a["vaultId"] == v && a["accountId"] == member.accountId) memberAccess = a["perms"] == 3;
  EXPECT_TRUE(memberAccess);

  Json team = get("/v1/team", member);
  EXPECT_EQ(team["me"]["admin"], false);
  ASSERT_EQ(team["vaults"].size(), 1u);
  // Two people have access and both hold the key, so nobody is waiting. Without shareWaitingKeys
  // above, the member would have access but no key.
  EXPECT_EQ(team["vaults"][0]["people"], 2);
  EXPECT_EQ(team["vaults"][0]["keyHolders"], 2);
  EXPECT_EQ(team["vaults"][0]["waiting"], 0);
  EXPECT_EQ(team["vaults"][0]["everyone"], true);
  EXPECT_EQ(get("/v1/team", owner)["me"]["admin"], true);
  // The log and the reports are for administrators. A member reads the team itself, as just seen,
  // but not these.
  EXPECT_EQ(call("GET", "/v1/team/activity", member).status, 403);
  EXPECT_EQ(call("GET", "/v1/team/reports", member).status, 403);
}

TEST_F(TeamTest, PendingMembersAndGuestsSeeThemselvesAndOnlyTheKeysOfThoseWhoRunTheOrganisation) {
  Person admin = joinTeam(server, owner, "admin@example.test", "admin");
  Person member = joinTeam(server, owner, "member@example.test");
  Person guest = joinTeam(server, owner, "guest@example.test", "guest");
  // Joined but not confirmed, the first of the two kinds of limited reader tested here.
  Person pending = joinTeam(server, owner, "pending@example.test", "member", false);
  // Joins as an administrator and is then suspended, to check that the role alone does not keep
  // someone on the list of those who run the team.
  Person suspendedAdmin = joinTeam(server, owner, "former@example.test", "admin");
  ASSERT_EQ(call("POST", "/v1/team/members/" + suspendedAdmin.accountId + "/suspend", owner).status, 204);
  inviteToken(server, owner, "invited@example.test");
  // Holds one person the guest may not see, the ordinary member, next to the administrator, whom
  // they may.
  Reply group = call("POST", "/v1/team/groups", owner,
                     {{"name", "Helpers"}, {"memberIds", {guest.accountId, member.accountId, admin.accountId}}});
  ASSERT_EQ(group.status, 200);
  call("POST", "/v1/team/groups", owner, {{"name", "Others"}, {"memberIds", {member.accountId}}});

  // A confirmed member reads the whole directory.
  Json full = get("/v1/team", member);
  // The owner, the administrator, the member, the guest, the pending person, the suspended
  // administrator and the open invitation make seven.
  EXPECT_EQ(full["members"].size(), 7u);
  EXPECT_EQ(full["groups"].size(), 2u);

  for (const Person *who : {&guest, &pending}) {
    SCOPED_TRACE(who->email);
    Json team = get("/v1/team", *who);
    EXPECT_EQ(team["team"]["name"], full["team"]["name"]);
    EXPECT_EQ(team["me"]["accountId"], who->accountId);
    EXPECT_EQ(team["me"]["admin"], false);
    std::map<std::string, Json> byId;
    // An entry without an account id, such as an invitation, would land under the empty key and
    // push the count below above three.
    for (const auto &m : team["members"]) byId[m.value("accountId", "")] = m;
    // The reader, the owner and the active administrator. A fourth entry would mean that the
    // member, the other limited reader, the suspended administrator or the invitation got through.
    ASSERT_EQ(byId.size(), 3u) << team["members"].dump();
    ASSERT_TRUE(byId.count(who->accountId));
    EXPECT_EQ(byId[who->accountId]["email"], who->email);
    EXPECT_TRUE(byId[who->accountId].contains("status"));
    for (const Person *runner : {&owner, &admin}) {
      ASSERT_TRUE(byId.count(runner->accountId)) << runner->email;
      Json entry = byId[runner->accountId];
      // What checking their keys and roles needs, and nothing else (no address, no Travel Mode).
      const std::set<std::string> allowed = {"accountId", "name", "role", "status", "publicKeys", "keySig", "signerSign"};
      for (const auto &[key, value] : entry.items())
        EXPECT_TRUE(allowed.count(key) || key.rfind("role", 0) == 0) << key << " in " << entry.dump();
      // The signatures are allowed but not required, because not everyone who runs the team need
      // have them. These four have to be there.
      for (const char *needed : {"accountId", "name", "role", "publicKeys"})
        EXPECT_TRUE(entry.contains(needed)) << needed << " in " << entry.dump();
    }
    // Only the groups they are in, naming only the people they see.
    Json groups = team["groups"];
    if (who == &guest) {
      ASSERT_EQ(groups.size(), 1u);
      EXPECT_EQ(groups[0]["name"], "Helpers");
      // Compared as sets, since the order of the ids does not matter.
      std::set<std::string> ids(groups[0]["memberIds"].begin(), groups[0]["memberIds"].end());
      // The group has three members, but the ordinary member's id is left out because the guest
      // has no entry for them. An id alone would already reveal that somebody else is there.
      EXPECT_EQ(ids, (std::set<std::string>{guest.accountId, admin.accountId}));
    } else {
      // The pending person was put in no group, so both existing groups must stay hidden from
      // them.
      EXPECT_TRUE(groups.empty());
    }
    // Nothing else of anyone else's: no address, invitation or Travel Mode.
    for (const Person *other : {&member, &suspendedAdmin, &owner, &admin})
      EXPECT_EQ(team.dump().find(other->email), std::string::npos) << other->email;
    EXPECT_EQ(team.dump().find("invited@example.test"), std::string::npos);
  }
}

TEST_F(TeamTest, ASuspendedMemberGetsNoSessionByAnyRoute) {
  Person member = joinTeam(server, owner, "member@example.test");
  auto suspend = [&] {
    // Goes through the real route, so whatever the service does on suspension happens here, unlike
    // the change made straight in the table further down.
    ASSERT_EQ(call("POST", "/v1/team/members/" + member.accountId + "/suspend", owner).status, 204);
  };
  auto reactivate = [&] {
    ASSERT_EQ(call("POST", "/v1/team/members/" + member.accountId + "/reactivate", owner).status, 204);
  };

  // A sign-in on a new device started before the suspension does not finish after it.
  Device laptop = newDevice();
  SignInResult started = signIn(server, member.email, member.srpX, laptop);
  // 202 means that the password was right but the unknown device still has to enter a mailed code,
  // so no session exists yet.
  ASSERT_EQ(started.reply.status, 202) << started.reply.body;
  // Read before the suspension, while the mail with the code is certainly the newest one to this
  // address.
  std::string code = codeIn(*latestMail(server.outbox(), member.email));
  suspend();
  // The pending id, the code and the device are all correct, so the suspension is the only thing
  // that can stop this.
  Reply finished = server.request("POST", "/api/v1/auth/device/verify",
                                  Json{{"pendingId", started.reply.json()["deviceVerification"]["pendingId"]},
                                       {"code", code},
                                       {"device", laptop.json()}});
  // Any refusal will do. What matters is the next check, that no session comes back.
  EXPECT_EQ(finished.status >= 400, true) << finished.body;
  EXPECT_FALSE(finished.json().contains("session"));
  // Nor does a sign-in on a known device.
  Reply again = signIn(server, member.email, member.srpX, member.device).reply;
  // A person with the right password on a known device is told the reason, unlike the plain
  // unauthorized that a leftover session gets below.
  EXPECT_EQ(again.json()["code"], "suspended");
  EXPECT_FALSE(again.json().contains("session"));
  // Needed for the second half, which has to sign in once more to get a working session.
  reactivate();

  // A session that outlived the suspension (made by a request that raced it) opens nothing,
  // and its refresh token renews nothing.
  Person signedIn = member;
  signedIn.session = signIn(server, member.email, member.srpX, member.device).reply.json()["session"];
  // Shows that the session works before the change, so the 401 below can only come from the new
  // status.
  ASSERT_EQ(server.request("GET", "/api/v1/me", std::nullopt, signedIn.token()).status, 200);
  // Changes only the status in the table. The suspend route is passed by, so nothing ends the
  // session, and each request has to check the status for itself.
  sql(server, "UPDATE team_members SET status = 'suspended' WHERE account_id = '" + member.accountId + "'");
  Reply me = server.request("GET", "/api/v1/me", std::nullopt, signedIn.token());
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.json()["code"], "unauthorized");
  // Renewing is a separate way in: if it looked at the refresh token alone, the suspended member
  // could go on getting new sessions.
  Reply renewed = server.request("POST", "/api/v1/auth/refresh",
                                 Json{{"refreshToken", signedIn.session["refreshToken"]}});
  EXPECT_EQ(renewed.status, 401);
  EXPECT_FALSE(renewed.json().contains("session"));
}

} // namespace
} // namespace zqr::server::testing
