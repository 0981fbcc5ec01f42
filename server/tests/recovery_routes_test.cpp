// The recovery routes on their own: who may keep the recovery key pair, the escrow flag of the
// vault list, deposits for the current pair only, and the refusals a member can meet.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/key_set.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace zqr::server::testing {
namespace {

const char *const kWrongCode = "That recovery code isn’t right. Check it with the person who gave it to you.";

std::string b64(std::size_t n) { return crypto::toBase64(crypto::randomBytes(n)); }

class RecoveryRoutesTest : public ::testing::Test {
protected:
  void SetUp() override { admin = signUp(server, "admin@example.test", "families"); }
  Reply call(const Person &who, const std::string &method, const std::string &path,
             const std::optional<Json> &body = std::nullopt) {
    return server.request(method, "/api/v1" + path, body, who.token());
  }
  ServerProcess server;
  Person admin;
};

TEST_F(RecoveryRoutesTest, TheFounderMakesThePairOnceAndMembersAreAskedForADeposit) {
  Reply state = call(admin, "GET", "/team/recovery");
  ASSERT_EQ(state.status, 200) << state.body;
  EXPECT_EQ(state.json()["work"], (Json{{"create", true}, {"wrap", false}}));
  EXPECT_EQ(call(admin, "GET", "/vaults").json()["work"], 1);

  const std::string pub = b64(32);
  // The maker keeps a copy; copies are sealed 32-byte keys.
  EXPECT_EQ(call(admin, "PUT", "/team/recovery", Json{{"recoveryPub", pub}, {"wraps", Json::array()}}).json()["code"],
            "missing_wrap");
  Json bad = {{"recoveryPub", pub}, {"wraps", {{{"accountId", admin.accountId}, {"wrappedPriv", b64(32)}}}}};
  EXPECT_EQ(call(admin, "PUT", "/team/recovery", bad).status, 400);
  Json good = {{"recoveryPub", pub}, {"wraps", {{{"accountId", admin.accountId}, {"wrappedPriv", b64(80)}}}}};
  ASSERT_EQ(call(admin, "PUT", "/team/recovery", good).status, 204);
  EXPECT_EQ(call(admin, "PUT", "/team/recovery", good).json()["code"], "recovery_exists");

  Json now = call(admin, "GET", "/team/recovery").json();
  EXPECT_EQ(now["version"], 1);
  EXPECT_EQ(now["recoveryPub"], pub);
  EXPECT_EQ(now["myWrap"], good["wraps"][0]["wrappedPriv"]);
  EXPECT_EQ(now["work"], (Json{{"create", false}, {"wrap", false}}));
  EXPECT_EQ(call(admin, "GET", "/me").json()["team"]["recovery"], (Json{{"version", 1}, {"pub", pub}}));

  Json vaults = call(admin, "GET", "/vaults").json();
  EXPECT_EQ(vaults["work"], 0);
  EXPECT_EQ(vaults["escrow"], true);
  // The organisation's record and reports say recovery is on, and who can be recovered.
  auto readyInTeam = [&] { return call(admin, "GET", "/team").json()["members"][0]["recoveryReady"]; };
  auto readyInReports = [&] { return call(admin, "GET", "/team/reports").json()["people"][0]["recoveryReady"]; };
  EXPECT_EQ(call(admin, "GET", "/team/reports").json()["recovery"]["enabled"], true);
  EXPECT_EQ(readyInTeam(), false);
  EXPECT_EQ(readyInReports(), false);
  Json deposit = {{"version", 2}, {"wrappedKey", b64(80)}, {"encBundle", envelope()}};
  EXPECT_EQ(call(admin, "PUT", "/me/escrow", deposit).json()["code"], "stale_key");
  deposit["version"] = 1;
  ASSERT_EQ(call(admin, "PUT", "/me/escrow", deposit).status, 204);
  EXPECT_EQ(call(admin, "GET", "/vaults").json()["escrow"], false);
  EXPECT_EQ(readyInTeam(), true);
  EXPECT_EQ(readyInReports(), true);
}

TEST_F(RecoveryRoutesTest, RefusalsForIndividualsStrangersAndUnknownRecoveries) {
  Person solo = signUp(server, "solo@example.test");
  EXPECT_EQ(call(solo, "GET", "/team/recovery").status, 403);
  EXPECT_EQ(call(solo, "GET", "/vaults").json()["escrow"], false);
  EXPECT_EQ(call(solo, "PUT", "/me/escrow", Json{{"version", 1}, {"wrappedKey", b64(80)}, {"encBundle", envelope()}})
                .status,
            404);
  // Someone outside the organisation reads as missing; one's own account cannot be recovered.
  EXPECT_EQ(call(admin, "GET", "/team/members/" + solo.accountId + "/escrow").status, 404);
  Json request = {{"codeSalt", b64(16)}, {"codeAuth", b64(32)}, {"encBundle", envelope()}};
  EXPECT_EQ(call(admin, "POST", "/team/members/" + solo.accountId + "/recovery", request).status, 404);
  EXPECT_EQ(call(admin, "POST", "/team/members/" + admin.accountId + "/recovery", request).json()["code"],
            "own_account");

  // Nothing was started: the member's code is not one.
  Json complete = credentialsFor(crypto::randomBytes(32));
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
  Person member = joinTeam(server, admin, "member@example.test");
  Person other = joinTeam(server, admin, "other@example.test");
  Json bundle;
  crypto::to_json(bundle, crypto::wrapKeySet(crypto::newSymmetricKey(), member.accountId, crypto::newKeySet()));
  Json request = {{"codeSalt", b64(16)}, {"codeAuth", b64(32)}, {"encBundle", bundle}};
  ASSERT_EQ(call(admin, "POST", "/team/members/" + member.accountId + "/recovery", request).status / 100, 2);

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

} // namespace
} // namespace zqr::server::testing
