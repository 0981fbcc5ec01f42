// The recovery routes on their own: who may keep the recovery key pair, the escrow flag of the
// vault list, deposits for the current pair only, the refusals a member can meet, who may
// recover whom, the member's mail, and how long a recovery lasts.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/key_set.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <functional>

namespace zqr::server::testing {
namespace {

// Compared as an exact string, curly apostrophe included, so a change to the server's wording has
// to be made here too. The other checks of this refusal look at the code "bad_code" and not at the
// text.
const char *const kWrongCode = "That recovery code isn’t right. Check it with the person who gave it to you.";

// The argument counts raw bytes, not characters: b64(32) gives 44 Base64 characters and b64(80)
// gives 108. Random bytes can stand in for keys and sealed copies here because these tests rely on
// their length and on getting the same string back, not on opening them.
std::string b64(std::size_t n) { return crypto::toBase64(crypto::randomBytes(n)); }

// GoogleTest builds a new fixture object for each TEST_F, so the tests share neither server nor
// accounts and may run in any order. Tests that need special server options or a fuller team use
// plain TEST with their own ServerProcess.
class RecoveryRoutesTest : public ::testing::Test {
protected:
  // The plan argument is what makes this account the founder of an organisation. An account signed
  // up without one gets 403 from the same recovery route further down.
  void SetUp() override { admin = signUp(server, "admin@example.test", "families"); }
  // Takes the path without its "/api/v1" prefix and sends it with the person's token. The lookup
  // and complete routes are called through server.request instead, with the full path and no
  // token, since someone who needs recovery has no session.
  Reply call(const Person &who, const std::string &method, const std::string &path,
             const std::optional<Json> &body = std::nullopt) {
    return server.request(method, "/api/v1" + path, body, who.token());
  }
  ServerProcess server;
  Person admin;
};

// One account is walked through successive states: no pair, refused pairs, pair version 1, then a
// deposit. Each block relies on what the one before it left on the server, so the steps can't be
// reordered.
TEST_F(RecoveryRoutesTest, TheFounderMakesThePairOnceAndMembersAreAskedForADeposit) {
  Reply state = call(admin, "GET", "/team/recovery");
  ASSERT_EQ(state.status, 200) << state.body;
  // The extra parentheses around the Json value keep the commas inside its braces from being read
  // as separators between macro arguments.
  EXPECT_EQ(state.json()["work"], (Json{{"create", true}, {"wrap", false}}));
  // A number here, not a flag: the pair still to be made counts as one piece of work. It falls to
  // 0 below once the pair is stored.
  EXPECT_EQ(call(admin, "GET", "/vaults").json()["work"], 1);

  const std::string pub = b64(32);
  // The maker keeps a copy; copies are sealed 32-byte keys.
  EXPECT_EQ(call(admin, "PUT", "/team/recovery", Json{{"recoveryPub", pub}, {"wraps", Json::array()}}).json()["code"],
            "missing_wrap");
  // 32 bytes is the length of a bare key, so this copy can't be a sealed one and is refused with
  // 400. The accepted body differs in length alone: 80 bytes, 48 more than the key itself.
  Json bad = {{"recoveryPub", pub}, {"wraps", {{{"accountId", admin.accountId}, {"wrappedPriv", b64(32)}}}}};
  EXPECT_EQ(call(admin, "PUT", "/team/recovery", bad).status, 400);
  Json good = {{"recoveryPub", pub}, {"wraps", {{{"accountId", admin.accountId}, {"wrappedPriv", b64(80)}}}}};
  ASSERT_EQ(call(admin, "PUT", "/team/recovery", good).status, 204);
  // Even an identical repeat is refused. The route makes the pair once and doesn't treat the same
  // body as a harmless retry.
  EXPECT_EQ(call(admin, "PUT", "/team/recovery", good).json()["code"], "recovery_exists");

  // Versions start at 1, and the maker gets back the very copy that was sent. "wrap" stays false
  // because that copy came in the same request as the public key.
  Json now = call(admin, "GET", "/team/recovery").json();
  EXPECT_EQ(now["version"], 1);
  EXPECT_EQ(now["recoveryPub"], pub);
  EXPECT_EQ(now["myWrap"], good["wraps"][0]["wrappedPriv"]);
  EXPECT_EQ(now["work"], (Json{{"create", false}, {"wrap", false}}));
  EXPECT_EQ(call(admin, "GET", "/me").json()["team"]["recovery"], (Json{{"version", 1}, {"pub", pub}}));

  // The two fields move separately: "work" is already 0 while "escrow" is true. The latter means a
  // deposit is still wanted from this account, not that one exists, and so turns false after the
  // deposit.
  Json vaults = call(admin, "GET", "/vaults").json();
  EXPECT_EQ(vaults["work"], 0);
  EXPECT_EQ(vaults["escrow"], true);
  // The organisation's record and reports say recovery is on, and who can be recovered.
  auto readyInTeam = [&] { return call(admin, "GET", "/team").json()["members"][0]["recoveryReady"]; };
  // Both helpers fetch again on every call, so the same expression can be checked before and after
  // the deposit. Index 0 is enough because the founder is the organisation's sole member in this
  // test.
  auto readyInReports = [&] { return call(admin, "GET", "/team/reports").json()["people"][0]["recoveryReady"]; };
  // "enabled" follows the key pair, "recoveryReady" follows the person's own deposit. Between the
  // two steps the report therefore says enabled but not ready.
  EXPECT_EQ(call(admin, "GET", "/team/reports").json()["recovery"]["enabled"], true);
  EXPECT_EQ(readyInTeam(), false);
  EXPECT_EQ(readyInReports(), false);
  // Version 2 is ahead of the current pair, version 1, and is refused as stale too: the version
  // has to match exactly. The retry changes nothing but that number, so the first refusal can't
  // come from the other fields.
  Json deposit = {{"version", 2}, {"wrappedKey", b64(80)}, {"encBundle", envelope()}};
  EXPECT_EQ(call(admin, "PUT", "/me/escrow", deposit).json()["code"], "stale_key");
  deposit["version"] = 1;
  ASSERT_EQ(call(admin, "PUT", "/me/escrow", deposit).status, 204);
  EXPECT_EQ(call(admin, "GET", "/vaults").json()["escrow"], false);
  EXPECT_EQ(readyInTeam(), true);
  EXPECT_EQ(readyInReports(), true);
}

// Checks that the different refusals stay distinct: no organisation, a target outside it, one's
// own account, and a completion for a recovery that never began.
TEST_F(RecoveryRoutesTest, RefusalsForIndividualsStrangersAndUnknownRecoveries) {
  Person solo = signUp(server, "solo@example.test");
  EXPECT_EQ(call(solo, "GET", "/team/recovery").status, 403);
  // An account without an organisation has no pair to deposit for, so it isn't asked; a deposit
  // sent anyway gets 404.
  EXPECT_EQ(call(solo, "GET", "/vaults").json()["escrow"], false);
  EXPECT_EQ(call(solo, "PUT", "/me/escrow", Json{{"version", 1}, {"wrappedKey", b64(80)}, {"encBundle", envelope()}})
                .status,
            404);
  // Someone outside the organisation reads as missing; one's own account cannot be recovered.
  EXPECT_EQ(call(admin, "GET", "/team/members/" + solo.accountId + "/escrow").status, 404);
  // The same well-formed body, with a 16-byte salt and a 32-byte code value, goes to both targets,
  // so the answers differ because of who is to be recovered and not because of the fields.
  Json request = {{"codeSalt", b64(16)}, {"codeAuth", b64(32)}, {"encBundle", envelope()}};
  EXPECT_EQ(call(admin, "POST", "/team/members/" + solo.accountId + "/recovery", request).status, 404);
  EXPECT_EQ(call(admin, "POST", "/team/members/" + admin.accountId + "/recovery", request).json()["code"],
            "own_account");

  // Nothing was started: the member's code is not one.
  Json complete = credentialsFor(crypto::randomBytes(32));
  // A correctly formed id that was never issued. It must be answered as a wrong code, since a
  // separate "unknown request" answer would reveal which ids exist.
  complete["requestId"] = crypto::newId();
  complete["codeAuth"] = b64(32);
  complete["device"] = newDevice().json();
  Reply done = server.request("POST", "/api/v1/recovery/complete", complete);
  EXPECT_EQ(done.status, 400);
  EXPECT_EQ(done.json()["code"], "bad_code");
  EXPECT_EQ(done.json()["detail"], kWrongCode);
}

// The lookup must not tell whether an address has an open recovery (or an account): without
// one it answers stand-in values of the same shape, the same on every ask, which the typed
// code cannot open and which `complete` refuses as a wrong code.
TEST_F(RecoveryRoutesTest, LookupAnswersAlikeWithAndWithoutAnOpenRecovery) {
  // Three kinds of address are compared: one with an open recovery, one with an account but no
  // recovery, and one with no account at all.
  Person member = joinTeam(server, admin, "member@example.test");
  Person other = joinTeam(server, admin, "other@example.test");
  Json bundle;
  crypto::to_json(bundle, crypto::wrapKeySet(crypto::newSymmetricKey(), member.accountId, crypto::newKeySet()));
  Json request = {{"codeSalt", b64(16)}, {"codeAuth", b64(32)}, {"encBundle", bundle}};
  // The division accepts any 2xx status, as 204 / 100 is 2. No key pair or deposit has been made
  // in this team, and the recovery starts all the same.
  ASSERT_EQ(call(admin, "POST", "/team/members/" + member.accountId + "/recovery", request).status / 100, 2);

  // The lambda returns a value, so it has to use EXPECT: a failing ASSERT does a plain return,
  // which compiles only in functions returning void.
  auto lookup = [&](const std::string &email) {
    Reply r = server.request("POST", "/api/v1/recovery/lookup", Json{{"email", email}});
    EXPECT_EQ(r.status, 200) << email << ": " << r.body;
    return r.json();
  };
  const Json open = lookup(member.email);
  const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto size = [](const Json &v) { return crypto::fromBase64(v.get<std::string>()).size(); };
  for (const std::string &email : {other.email, std::string("nobody@example.test")}) {
    const Json standIn = lookup(email);
    // The whole answer is compared, not just its shape. Values made afresh on each ask would show
    // that nothing is stored behind them.
    EXPECT_EQ(lookup(email), standIn) << email;
    for (const char *field : {"requestId", "accountId"})
      EXPECT_TRUE(std::regex_match(standIn[field].get<std::string>(), id)) << field << " " << standIn[field];
    EXPECT_NE(standIn["accountId"], other.accountId);
    EXPECT_EQ(size(standIn["codeSalt"]), size(open["codeSalt"]));
    EXPECT_EQ(standIn["encBundle"]["v"], open["encBundle"]["v"]);
    EXPECT_EQ(size(standIn["encBundle"]["n"]), size(open["encBundle"]["n"]));
    EXPECT_EQ(size(standIn["encBundle"]["c"]), size(open["encBundle"]["c"]));

    Json complete = credentialsFor(crypto::randomBytes(32));
    complete["requestId"] = standIn["requestId"];
    complete["codeAuth"] = b64(32);
    complete["device"] = newDevice().json();
    Reply done = server.request("POST", "/api/v1/recovery/complete", complete);
    EXPECT_EQ(done.status, 400) << done.body;
    EXPECT_EQ(done.json()["code"], "bad_code");
  }
}

// Wrong codes meet the same answers whether the lookup gave a real recovery or a stand-in:
// ten refusals, then "too many", then (the recovery used up) refusals again.
TEST_F(RecoveryRoutesTest, WrongCodesAnswerAlikeForARealRecoveryAndAStandIn) {
  Person member = joinTeam(server, admin, "member@example.test");
  Json bundle;
  crypto::to_json(bundle, crypto::wrapKeySet(crypto::newSymmetricKey(), member.accountId, crypto::newKeySet()));
  ASSERT_EQ(call(admin, "POST", "/team/members/" + member.accountId + "/recovery",
                 Json{{"codeSalt", b64(16)}, {"codeAuth", b64(32)}, {"encBundle", bundle}})
                    .status /
                100,
            2);
  // Looks the address up once, then sends wrong codes against that one request id and records
  // status and code for each try, so that two addresses can be compared as whole sequences.
  auto answers = [&](const std::string &email) {
    const Json found = server.request("POST", "/api/v1/recovery/lookup", Json{{"email", email}}).json();
    std::vector<std::pair<int, std::string>> seen;
    // Twelve tries cover all three phases: indexes 0 to 9 are the ten refusals, index 10 is the
    // 429, and index 11 shows what follows once the recovery is used up.
    for (int i = 0; i < 12; ++i) {
      Json complete = credentialsFor(crypto::randomBytes(32));
      complete["requestId"] = found["requestId"];
      complete["codeAuth"] = b64(32);
      complete["device"] = newDevice().json();
      Reply r = server.request("POST", "/api/v1/recovery/complete", complete);
      // The default gives an empty string when an answer has no "code", so an unexpected success
      // shows up in the comparison instead of throwing.
      seen.emplace_back(r.status, r.json().value("code", ""));
    }
    return seen;
  };
  const auto real = answers(member.email);
  // These two pin the point where the limit strikes. Without them the final comparison would also
  // pass if both addresses were never limited.
  ASSERT_EQ(real[9], (std::pair<int, std::string>{400, "bad_code"}));
  ASSERT_EQ(real[10], (std::pair<int, std::string>{429, "too_many_attempts"}));
  EXPECT_EQ(answers("nobody@example.test"), real);
}

// A team with its recovery key pair and everyone's deposit: the owner, two administrators and
// two members, their addresses starting with `prefix`.
struct RecoveryTeam {
  // Failures throw because ASSERT can't be used in a constructor. The prefix keeps addresses
  // distinct, so several teams can live on one server.
  RecoveryTeam(const ServerProcess &server, const std::string &prefix) : server(server) {
    owner = signUp(server, prefix + "owner@example.test", "starter");
    admin = joinTeam(server, owner, prefix + "admin@example.test", "admin");
    otherAdmin = joinTeam(server, owner, prefix + "admin2@example.test", "admin");
    member = joinTeam(server, owner, prefix + "member@example.test");
    otherMember = joinTeam(server, owner, prefix + "member2@example.test");
    // Just the owner's copy is included although two administrators have joined; the maker's copy
    // is enough for the pair to be accepted.
    Json pair = {{"recoveryPub", b64(32)}, {"wraps", {{{"accountId", owner.accountId}, {"wrappedPriv", b64(80)}}}}};
    if (call(owner, "PUT", "/team/recovery", pair).status != 204) throw std::runtime_error("recovery pair");
    // Has to come after the pair, since a deposit names its version. With a deposit for all five,
    // a refusal in the tests below comes from someone's role and not from a missing deposit.
    for (const Person *p : {&owner, &admin, &otherAdmin, &member, &otherMember})
      if (call(*p, "PUT", "/me/escrow", Json{{"version", 1}, {"wrappedKey", b64(80)}, {"encBundle", envelope()}})
              .status != 204)
        throw std::runtime_error("escrow");
  }
  Reply call(const Person &who, const std::string &method, const std::string &path,
             const std::optional<Json> &body = std::nullopt) const {
    return server.request(method, "/api/v1" + path, body, who.token());
  }
  // Starts a recovery; `completion` receives the completion body the code would give.
  Reply start(const Person &by, const Person &of, Json *completion = nullptr) const {
    // Generated once and used twice: sent with the start request and copied into the completion.
    // That match is what makes the completion carry the right code.
    auto codeAuth = crypto::randomBytes(32);
    Reply r = call(by, "POST", "/team/members/" + of.accountId + "/recovery",
                   Json{{"codeSalt", b64(16)}, {"codeAuth", crypto::toBase64(codeAuth)}, {"encBundle", envelope()}});
    // The request id is still missing here. The caller takes it from a lookup and adds it before
    // completing.
    if (completion) {
      *completion = credentialsFor(crypto::randomBytes(32));
      (*completion)["codeAuth"] = crypto::toBase64(codeAuth);
      (*completion)["device"] = newDevice().json();
    }
    return r;
  }
  Reply lookup(const Person &of) const {
    return server.request("POST", "/api/v1/recovery/lookup", Json{{"email", of.email}});
  }
  // Asks as the owner, whoever the test is about. For an address that isn't in the team the result
  // is null, whose "recoveryStarted" equals neither true nor false, so either expectation fails.
  Json row(const Person &of) const {
    Json team = call(owner, "GET", "/team").json();
    for (const auto &m : team["members"])
      if (m["email"] == of.email) return m;
    return nullptr;
  }
  // A reference, so the server has to outlive the team. The tests declare the server first for
  // that reason.
  const ServerProcess &server;
  Person owner, admin, otherAdmin, member, otherMember;
};

const char *const kRecoveryMailSubject = "Subject: A recovery of your Zentrovale Vault account has started";

TEST(RecoveryRulesTest, NobodyRecoversTheOwnerOnlyTheOwnerAnAdministratorAndTheMemberIsMailed) {
  ServerProcess server;
  RecoveryTeam t(server, "");
  const Person &owner = t.owner, &admin = t.admin, &otherAdmin = t.otherAdmin, &member = t.member,
               &otherMember = t.otherMember;
  // The status is what starting the recovery answers. The other expectations in the loop are
  // derived from it, with 204 meaning allowed.
  struct Case {
    const char *what;
    const Person *by;
    const Person *of;
    int status;
  };
  // All cases share one team, but each person is the target just once, so a recovery or mail left
  // by one case can't satisfy another.
  const std::vector<Case> cases = {
      {"an administrator, the owner", &admin, &owner, 403},
      {"an administrator, another administrator", &admin, &otherAdmin, 403},
      {"the owner, an administrator", &owner, &admin, 204},
      {"an administrator, a member", &admin, &member, 204},
      {"the owner, a member", &owner, &otherMember, 204},
  };
  for (const auto &c : cases) {
    // The deposit that opens the member's key set goes only to whoever may recover them.
    Reply escrow = t.call(*c.by, "GET", "/team/members/" + c.of->accountId + "/escrow");
    // The deposit route answers 200 where starting answers 204, and both refuse with the same 403.
    EXPECT_EQ(escrow.status, c.status == 204 ? 200 : c.status) << c.what << ": " << escrow.body;
    EXPECT_EQ(escrow.json().contains("encBundle"), c.status == 204) << c.what;
    // Taken after the deposit request and right before the start, so the difference below belongs
    // to the start alone and would also show a mail sent to the wrong person.
    std::size_t mailsBefore = mailCount(server.outbox());
    Reply r = t.start(*c.by, *c.of);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // The lookup answers alike either way (stand-ins); the record tells whether one started.
    EXPECT_EQ(t.lookup(*c.of).status, 200) << c.what;
    EXPECT_EQ(t.row(*c.of)["recoveryStarted"], c.status == 204) << c.what;
    // The latest mail to this person may be about something else, which is why the subject is
    // checked as well.
    auto mail = latestMail(server.outbox(), c.of->email);
    bool mailed = mail && mail->find(kRecoveryMailSubject) != std::string::npos;
    EXPECT_EQ(mailed, c.status == 204) << c.what;
    EXPECT_EQ(mailCount(server.outbox()), mailsBefore + (c.status == 204 ? 1 : 0)) << c.what;
    if (mailed) {
      EXPECT_NE(mail->find("Test Person started a recovery of your Zentrovale Vault account"), std::string::npos);
    }
  }
  // Suspended people are reactivated first.
  ASSERT_EQ(t.call(owner, "POST", "/team/members/" + member.accountId + "/suspend", Json::object()).status, 204);
  // An administrator was allowed to recover this same member in the cases above, so the suspension
  // is what now stops even the owner.
  EXPECT_EQ(t.start(owner, member).json()["code"], "not_active");
  EXPECT_EQ(t.call(owner, "GET", "/team/members/" + member.accountId + "/escrow").json()["code"], "not_active");
}

// The member has to learn of a recovery, so a failed mail must undo the start as a whole. The test
// checks the error and then that nothing usable was left behind.
TEST(RecoveryMailTest, WithoutTheMailToTheMemberNoRecoveryStarts) {
  // A relay nobody listens on: every mail fails.
  ServerProcess server({"--smtp", "smtp://127.0.0.1:9"});
  Person owner = signUp(server, "owner@example.test", "families");
  // No code reaches the owner either: their address is taken as confirmed, so they may invite.
  sql(server, "UPDATE accounts SET email_verified = 1 WHERE email = 'owner@example.test'");
  // Joining goes through an invitation, so the owner's address has to be marked as confirmed
  // before this line.
  Person member = joinTeam(server, owner, "member@example.test");
  auto call = [&](const Person &who, const std::string &method, const std::string &path, const Json &body) {
    return server.request(method, "/api/v1" + path, body, who.token());
  };
  ASSERT_EQ(call(owner, "PUT", "/team/recovery",
                 Json{{"recoveryPub", b64(32)}, {"wraps", {{{"accountId", owner.accountId}, {"wrappedPriv", b64(80)}}}}})
                .status,
            204);
  // Kept so that the completion below can present the correct value. With a random one the refusal
  // would prove nothing.
  auto codeAuth = crypto::randomBytes(32);
  Reply r = call(owner, "POST", "/team/members/" + member.accountId + "/recovery",
                 Json{{"codeSalt", b64(16)}, {"codeAuth", crypto::toBase64(codeAuth)}, {"encBundle", envelope()}});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.json()["code"], "mail_failed");
  // Nothing is open: the lookup's answer is a stand-in that even the right code doesn't complete.
  Reply found = server.request("POST", "/api/v1/recovery/lookup", Json{{"email", member.email}});
  // The lookup still answers 200, so its status alone can't show that the start failed; the
  // completion has to.
  ASSERT_EQ(found.status, 200);
  Json completion = credentialsFor(crypto::randomBytes(32));
  completion["requestId"] = found.json()["requestId"];
  completion["codeAuth"] = crypto::toBase64(codeAuth);
  completion["device"] = newDevice().json();
  Reply done = server.request("POST", "/api/v1/recovery/complete", completion);
  EXPECT_EQ(done.status, 400) << done.body;
  EXPECT_EQ(done.json()["code"], "bad_code");
}

TEST(RecoveryRulesTest, ARecoveryEndsAfterSevenDaysAndWithWhatItWasStartedWith) {
  ServerProcess server;
  // Milliseconds, the unit of created_at: 86,400,000 for one day. The LL suffix makes the whole
  // product 64-bit.
  const std::int64_t day = 24LL * 60 * 60 * 1000;
  // Moves the start back instead of waiting: age(8) subtracts 691,200,000 ms. It shifts every
  // stored recovery, which is harmless because each case looks at its own new team.
  auto age = [&](std::int64_t days) {
    sql(server, "UPDATE recovery_requests SET created_at = created_at - " + std::to_string(days * day));
  };
  struct Case {
    const char *what;
    bool stillWorks;
    std::function<void(RecoveryTeam &)> change;
  };
  // ASSERT inside this void lambda leaves just the lambda. A failed change is reported, and the
  // case still runs on to its checks.
  auto ok = [](const Reply &r) { ASSERT_EQ(r.status, 204) << r.body; };
  // Six and eight days lie on either side of the seven-day limit. The remaining cases each break
  // one condition the recovery was started under, about either the member or the starter.
  const std::vector<Case> cases = {
      {"six days later", true, [&](RecoveryTeam &) { age(6); }},
      {"eight days later", false, [&](RecoveryTeam &) { age(8); }},
      {"the member is suspended", false,
       [&](RecoveryTeam &t) { ok(t.call(t.owner, "POST", "/team/members/" + t.member.accountId + "/suspend", Json::object())); }},
      {"the member is removed", false,
       [&](RecoveryTeam &t) { ok(t.call(t.owner, "DELETE", "/team/members/" + t.member.accountId)); }},
      {"the member becomes an administrator", false,
       [&](RecoveryTeam &t) {
         // The starter is an administrator, who may not recover another administrator, so the
         // promotion ends a recovery that was allowed when it began.
         ok(t.call(t.owner, "PATCH", "/team/members/" + t.member.accountId, Json{{"role", "admin"}}));
       }},
      {"the starter is suspended", false,
       [&](RecoveryTeam &t) { ok(t.call(t.owner, "POST", "/team/members/" + t.admin.accountId + "/suspend", Json::object())); }},
      {"the starter is removed", false,
       [&](RecoveryTeam &t) { ok(t.call(t.owner, "DELETE", "/team/members/" + t.admin.accountId)); }},
      {"the starter is no administrator any more", false,
       [&](RecoveryTeam &t) {
         ok(t.call(t.owner, "PATCH", "/team/members/" + t.admin.accountId, Json{{"role", "member"}}));
       }},
      {"the starter closes their account", false,
       [&](RecoveryTeam &t) { sql(server, "UPDATE accounts SET closed_at = 1 WHERE id = '" + t.admin.accountId + "'"); }},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The counter goes up before use, giving "case1.", "case2." and so on. A new team is needed
    // because most of the changes can't be undone.
    RecoveryTeam t(server, "case" + std::to_string(++n) + ".");
    Json completion;
    // Started by the administrator and not by the owner, so that the later cases can suspend,
    // remove or demote the starter.
    ASSERT_EQ(t.start(t.admin, t.member, &completion).status, 204);
    Reply found = t.lookup(t.member);
    ASSERT_EQ(found.status, 200);
    completion["requestId"] = found.json()["requestId"];
    c.change(t);
    // A recovery that no longer holds looks like none: a stand-in, and its id reads as a wrong code.
    Reply again = t.lookup(t.member);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["requestId"] == completion["requestId"], c.stillWorks);
    // The code value is the right one, so a 400 here means the recovery itself has ended.
    Reply done = server.request("POST", "/api/v1/recovery/complete", completion);
    EXPECT_EQ(done.status, c.stillWorks ? 200 : 400) << done.body;
    EXPECT_EQ(done.json().contains("session"), c.stillWorks);
  }
}

TEST(RecoveryRulesTest, ALeavingMembersEscrowDepositGoesWithThem) {
  ServerProcess server;
  RecoveryTeam t(server, "");
  // Counts rows in the database directly, since someone who has left can't be asked about through
  // the team's routes.
  auto deposits = [&](const Person &p) {
    auto db = openDatabase(server);
    auto st = db->query("SELECT count(*) FROM escrow_deposits WHERE account_id = ?1", p.accountId);
    st.step();
    return st.int64(0);
  };
  // Confirms the starting count, so that the 0 below means the row was deleted and not that it
  // never existed.
  ASSERT_EQ(deposits(t.member), 1);
  ASSERT_EQ(t.call(t.owner, "DELETE", "/team/members/" + t.member.accountId).status, 204);
  EXPECT_EQ(deposits(t.member), 0);
  // The other member's row must survive, which shows the deletion is confined to the person who
  // left.
  EXPECT_EQ(deposits(t.otherMember), 1);
}

} // namespace
} // namespace zqr::server::testing
