// The account routes: profile, e-mail confirmation and change, password change,
// devices, activity, preferences, closing.
#include "test_server.hpp"

#include "crypto/random.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own server process and
// one freshly signed-up account. The server is declared before the person and is therefore running
// when SetUp signs up.
class AccountTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(server, "me@example.test"); }
  // Sends as the signed-up person and adds the "/api/v1" prefix, so tests name paths from "/me"
  // on. Requests from another session or without one go to server.request directly.
  Reply call(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt) {
    return server.request(method, "/api/v1" + path, body, p.token());
  }
  ServerProcess server;
  Person p;
};

// Outer spaces are trimmed and the line break is dropped, not turned into a space, which is why
// the two words join. The GET shows that the cleaned form is what was stored.
TEST_F(AccountTest, ProfileNameChangesAndIsCleaned) {
  Reply r = call("PATCH", "/me", Json{{"name", "  Ada\nLovelace  "}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["account"]["name"], "AdaLovelace");
  EXPECT_EQ(call("GET", "/me").json()["account"]["name"], "AdaLovelace");
}

TEST_F(AccountTest, EmailIsConfirmedWithTheMailedCode) {
  EXPECT_EQ(call("GET", "/me").json()["account"]["emailVerified"], false);
  ASSERT_EQ(call("POST", "/me/verify-email/send", Json::object()).status, 204);
  std::string code = codeIn(*latestMail(server.outbox(), p.email));
  // Picks a code that is certain to be wrong: "000000", or "111111" when the real one happens to
  // be "000000". The real code still works afterwards, so one wrong try doesn't use it up.
  EXPECT_EQ(call("POST", "/me/verify-email", Json{{"code", code == "000000" ? "111111" : "000000"}}).status, 400);
  Reply ok = call("POST", "/me/verify-email", Json{{"code", code}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["account"]["emailVerified"], true);
  // A code works once.
  EXPECT_EQ(call("POST", "/me/verify-email", Json{{"code", code}}).json()["code"], "code_expired");
}

TEST_F(AccountTest, PasswordChangeNeedsTheCurrentProofAndReplacesTheVerifier) {
  // Signed in on the same device as the main session, so its end below shows that sessions are
  // ended one by one and not by device.
  Json otherSession = signIn(server, p.email, p.srpX, p.device).reply.json()["session"];
  auto newX = crypto::randomBytes(32);
  Json body = credentialsFor(newX);
  body["proof"] = proofFor(server, p.email, crypto::randomBytes(32)); // wrong current password
  Reply refused = call("PUT", "/me/keys", body);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json()["code"], "bad_credentials");

  // A sign-in started with the old password before the change, to be finished after it.
  Json stale = proofFor(server, p.email, p.srpX);
  stale["device"] = p.device.json();
  // The body keeps the new credentials while the proof is made afresh from the old secret: the
  // change is authorised by the current password, not by the new one.
  body["proof"] = proofFor(server, p.email, p.srpX);
  Reply changed = call("PUT", "/me/keys", body);
  ASSERT_EQ(changed.status, 200) << changed.body;
  // M2 is the server's half of the SRP exchange, by which the client sees that the server knew the
  // verifier too.
  EXPECT_TRUE(changed.json()["M2"].is_string());
  EXPECT_EQ(call("GET", "/me").json()["keys"]["srpSalt"], body["srpSalt"]);
  // Every other session ends (its access and its refresh token); this one goes on.
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, otherSession["accessToken"]).status, 401);
  EXPECT_EQ(server.request("POST", "/api/v1/auth/refresh", Json{{"refreshToken", otherSession["refreshToken"]}})
                .status,
            401);

  EXPECT_EQ(signIn(server, p.email, p.srpX, p.device).reply.status, 401);
  EXPECT_EQ(signIn(server, p.email, newX, p.device).reply.status, 200);
  // The old password's challenge went with the old verifier.
  Reply late = server.request("POST", "/api/v1/auth/srp/verify", stale);
  EXPECT_EQ(late.status, 400) << late.body;
  EXPECT_EQ(late.json()["code"], "challenge_expired");
}

TEST_F(AccountTest, EmailChangeNeedsTheCodeSentToTheNewAddressAndSignsOutOtherDevices) {
  Json otherSession = signIn(server, p.email, p.srpX, p.device).reply.json()["session"];
  ASSERT_EQ(call("POST", "/me/email/start", Json{{"email", " New@Example.test "}}).status, 204);
  auto mail = latestMail(server.outbox(), "new@example.test");
  ASSERT_TRUE(mail);
  std::string code = codeIn(*mail);

  auto newX = crypto::randomBytes(32);
  Json body = credentialsFor(newX);
  body["email"] = "new@example.test";
  body["code"] = code;
  // The proof is for the old address and old secret, since these are still the account's sign-in
  // until this request succeeds.
  body["proof"] = proofFor(server, p.email, p.srpX);
  Reply changed = call("POST", "/me/email", body);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_TRUE(changed.json().contains("M2"));

  Json me = call("GET", "/me").json();
  EXPECT_EQ(me["account"]["email"], "new@example.test");
  // No separate confirmation is needed: the code could be read only in the new mailbox.
  EXPECT_EQ(me["account"]["emailVerified"], true);
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, otherSession["accessToken"]).status, 401);
  EXPECT_EQ(signIn(server, "new@example.test", newX, p.device).reply.status, 200);
  EXPECT_EQ(signIn(server, p.email, p.srpX, p.device).reply.status, 401);
}

// The start answers 204 for a taken address too, so it doesn't tell the caller who has an account.
// The 409 comes once the code from that mailbox is presented, and the caller's address stays as it
// was.
TEST_F(AccountTest, EmailChangeToATakenAddressIsRefusedOnlyAtTheEnd) {
  signUp(server, "taken@example.test");
  ASSERT_EQ(call("POST", "/me/email/start", Json{{"email", "taken@example.test"}}).status, 204);
  Json body = credentialsFor(crypto::randomBytes(32));
  body["email"] = "taken@example.test";
  body["code"] = codeIn(*latestMail(server.outbox(), "taken@example.test"));
  body["proof"] = proofFor(server, p.email, p.srpX);
  Reply r = call("POST", "/me/email", body);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "email_taken");
  EXPECT_EQ(call("GET", "/me").json()["account"]["email"], p.email);
}

TEST_F(AccountTest, DevicesListAndRemoval) {
  Device laptop = newDevice();
  // An unknown device gets a pending verification in place of a session; the mailed code, sent
  // with the pendingId and the same device, then yields the session.
  Json pending = signIn(server, p.email, p.srpX, laptop).reply.json()["deviceVerification"];
  std::string code = codeIn(*latestMail(server.outbox(), p.email));
  Json laptopSession = server
                           .request("POST", "/api/v1/auth/device/verify",
                                    Json{{"pendingId", pending["pendingId"]}, {"code", code}, {"device", laptop.json()}})
                           .json()["session"];

  Json devices = call("GET", "/me/devices").json()["devices"];
  ASSERT_EQ(devices.size(), 2u);
  for (const auto &d : devices) {
    // "current" depends on who asks: the calls run in the sign-up device's session, so it is true
    // there and false for the laptop.
    EXPECT_EQ(d["current"], d["id"] == p.device.id);
    EXPECT_EQ(d["trusted"], true);
    EXPECT_TRUE(d["lastSeenAt"].is_string());
    EXPECT_TRUE(d["createdAt"].is_string());
    EXPECT_EQ(d["platform"], "linux");
  }

  EXPECT_EQ(call("DELETE", "/me/devices/" + laptop.id).status, 204);
  EXPECT_EQ(call("GET", "/me/devices").json()["devices"].size(), 1u);
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, laptopSession["accessToken"]).status, 401);
  // The password is right, but 202 means that the device has to be confirmed by code once more.
  EXPECT_EQ(signIn(server, p.email, p.srpX, laptop).reply.status, 202) << "a removed device is confirmed again";
  EXPECT_EQ(call("DELETE", "/me/devices/" + laptop.id).status, 404);
}

TEST_F(AccountTest, ActivityListsEventsNewestFirst) {
  // Adds a sign-in after the sign-up, so there are at least two entries whose order can be
  // checked: the newest in front and the account's creation at the back.
  signIn(server, p.email, p.srpX, p.device);
  Json activity = call("GET", "/me/activity").json()["activity"];
  ASSERT_GE(activity.size(), 2u);
  EXPECT_EQ(activity[0]["action"], "auth.signed_in");
  EXPECT_EQ(activity.back()["action"], "account.created");
  EXPECT_EQ(activity[0]["ip"], "127.0.0.1");
  EXPECT_TRUE(activity[0]["at"].is_string());
}

TEST_F(AccountTest, PreferencesAreStoredAsSent) {
  // Before the first PUT the key is absent, not null.
  EXPECT_FALSE(call("GET", "/me/prefs").json().contains("encBlob"));
  Json blob = envelope(300);
  EXPECT_EQ(call("PUT", "/me/prefs", Json{{"encBlob", blob}}).status, 204);
  EXPECT_EQ(call("GET", "/me/prefs").json()["encBlob"], blob);
}

TEST_F(AccountTest, ClosingNeedsTheCodeThenEndsEverySessionAndSignIn) {
  Reply start = call("POST", "/me/close/start", Json::object());
  ASSERT_EQ(start.status, 200);
  EXPECT_FALSE(start.json().contains("leavesTeam")) << "an individual account leaves no organisation";
  std::string code = codeIn(*latestMail(server.outbox(), p.email));
  EXPECT_EQ(call("POST", "/me/close", Json{{"code", code == "000000" ? "111111" : "000000"}}).status, 400);
  EXPECT_EQ(call("POST", "/me/close", Json{{"code", code}}).status, 204);
  EXPECT_EQ(call("GET", "/me").status, 401);
  auto result = signIn(server, p.email, p.srpX, p.device);
  // A closed account answers as a wrong password does, so the sign-in doesn't reveal the closing.
  EXPECT_EQ(result.reply.status, 401);
  EXPECT_EQ(result.reply.json()["code"], "bad_credentials");
}

TEST(AccountTeamTest, ClosingAFamilyAccountNamesTheOrganisationLeft) {
  ServerProcess server;
  Person p = signUp(server, "fam@example.test", "families");
  Reply start = server.request("POST", "/api/v1/me/close/start", Json::object(), p.token());
  // The counterpart of the individual account above, where the key is absent: here it carries the
  // organisation's name.
  EXPECT_EQ(start.json()["leavesTeam"], "Test Person");
}

} // namespace
} // namespace zqr::server::testing
