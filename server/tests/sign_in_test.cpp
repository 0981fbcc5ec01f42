// Sign-up, SRP sign-in and device confirmation against the real service.
#include "test_server.hpp"

#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// Each test runs against a service of its own that starts without the accounts of other tests, so
// addresses and mail counts never clash. The usual path is signUp, which leaves a session, a
// device and the SRP secret in a Person, then signIn with those same values or with one of them
// changed.
class SignInTest : public ::testing::Test {
protected:
  ServerProcess server;
};

TEST_F(SignInTest, SignUpThenSignInOnTheSameDeviceGivesASessionAndAProvenServer) {
  Person p = signUp(server, "ada@example.test");
  EXPECT_FALSE(p.token().empty());
  EXPECT_TRUE(p.session.contains("refreshToken"));
  EXPECT_TRUE(p.session["accessExpiresAt"].is_string());

  // The device from sign-up is already known, so the answer is 200 with a session and no mailed
  // code is needed.
  auto result = signIn(server, p.email, p.srpX, p.device);
  ASSERT_EQ(result.reply.status, 200) << result.reply.body;
  // SRP proves both sides: the service also has to show that it holds the verifier for this
  // account.
  EXPECT_TRUE(result.serverProofOk);
  Json session = result.reply.json().at("session");
  // Uses the token from the new sign-in, not the one left over from sign-up.
  Reply me = server.request("GET", "/api/v1/me", std::nullopt, session.at("accessToken"));
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["account"]["id"], p.accountId);
  EXPECT_EQ(me.json()["account"]["email"], "ada@example.test");
}

// The whole client road: secrets derived from the master password and account key with
// the parameters and salts the service hands back at sign-in.
TEST_F(SignInTest, MasterPasswordAndAccountKeyDerivedWithTheServedParametersSignIn) {
  auto accountKey = crypto::newAccountKey();
  // The record carries its own salt beside the two limits, and the SRP salt is separate. The
  // service must return all of them unchanged, or the client derives a different secret at
  // sign-in.
  auto kdf = crypto::KdfRecord::fresh({1, 8388608});
  auto srpSalt = crypto::randomBytes(16);
  // The address is written with capitals here and in lower case at sign-in. Both have to lead to
  // the same secret, so the derivation must not depend on letter case.
  auto secrets = crypto::deriveAccountSecrets("correct horse", accountKey.secret, "Kim@Example.test", kdf.salt,
                                              srpSalt, kdf.opslimit, kdf.memlimit);
  crypto::Bytes x(secrets.srpX.begin(), secrets.srpX.end());
  // The account starts with the secret signUp chose. The key change below replaces it with x, and
  // the proof for that change is made with the old secret, p.srpX.
  Person p = signUp(server, "kim@example.test");
  Json creds = credentialsFor(x);
  creds["kdf"] = crypto::kdfToJson(kdf);
  creds["srpSalt"] = crypto::toBase64(srpSalt);
  creds["proof"] = proofFor(server, p.email, p.srpX);
  ASSERT_EQ(server.request("PUT", "/api/v1/me/keys", creds, p.token()).status, 200);

  auto signInWith = [&](const std::string &password) {
    // This challenge is used only for its kdf and salt. signIn isn't given it and has to run an
    // exchange of its own.
    Json challenge = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", "kim@example.test"}}).json();
    auto served = crypto::kdfFromJson(challenge["kdf"]);
    auto derived = crypto::deriveAccountSecrets(password, accountKey.secret, "kim@example.test", served.salt,
                                                crypto::fromBase64(challenge["srpSalt"].get<std::string>()),
                                                served.opslimit, served.memlimit);
    return signIn(server, "kim@example.test", crypto::Bytes(derived.srpX.begin(), derived.srpX.end()), p.device);
  };
  auto ok = signInWith("correct horse");
  EXPECT_EQ(ok.reply.status, 200) << ok.reply.body;
  EXPECT_TRUE(ok.serverProofOk);
  // The account key, salts and limits are the same as before, so the password alone makes this
  // fail.
  EXPECT_EQ(signInWith("wrong horse").reply.status, 401);
}

TEST_F(SignInTest, AddressIsMatchedTrimmedAndCaseInsensitively) {
  Person p = signUp(server, "Grace@Example.test");
  // Spaces on both sides and other capitals than at sign-up still reach the same account.
  auto result = signIn(server, "  grace@EXAMPLE.test ", p.srpX, p.device);
  EXPECT_EQ(result.reply.status, 200) << result.reply.body;
}

TEST_F(SignInTest, WrongSecretIsRefusedWithBadCredentialsAndLogged) {
  Person p = signUp(server, "alan@example.test");
  auto result = signIn(server, p.email, crypto::randomBytes(32), p.device);
  EXPECT_EQ(result.reply.status, 401);
  EXPECT_EQ(result.reply.json()["code"], "bad_credentials");
  EXPECT_FALSE(result.reply.json()["detail"].get<std::string>().empty());
  EXPECT_FALSE(result.reply.json().contains("session"));

  // The session from sign-up still works after the failed attempt, and the failure is expected as
  // the first entry of the list.
  Json activity = server.request("GET", "/api/v1/me/activity", std::nullopt, p.token()).json()["activity"];
  ASSERT_FALSE(activity.empty());
  EXPECT_EQ(activity[0]["action"], "auth.failed");
}

TEST_F(SignInTest, UnknownAddressGetsStableStandInValuesAndTheSameRefusal) {
  signUp(server, "known@example.test");
  // Asked twice for one unknown address, once for another and once for a real account: the first
  // pair shows what stays stable, the others what has to differ or look alike.
  Json first = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", "nobody@example.test"}}).json();
  Json second = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", "nobody@example.test"}}).json();
  Json other = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", "else@example.test"}}).json();
  Json known = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", "known@example.test"}}).json();

  // Same shape as a real account's answer, same salts on every ask, fresh B each time.
  for (const char *field : {"challengeId", "B", "srpSalt", "kdf"}) EXPECT_TRUE(first.contains(field)) << field;
  // Compares the number of fields with a real account's, since a missing or extra one would give
  // the unknown address away.
  EXPECT_EQ(first["kdf"].size(), known["kdf"].size());
  EXPECT_EQ(first["srpSalt"], second["srpSalt"]);
  EXPECT_EQ(first["kdf"], second["kdf"]);
  EXPECT_NE(first["B"], second["B"]);
  EXPECT_NE(first["srpSalt"], other["srpSalt"]);

  // The status and code are the same as for a wrong secret on a real account, so the refusal
  // doesn't tell whether the address exists.
  auto result = signIn(server, "nobody@example.test", crypto::randomBytes(32), newDevice());
  EXPECT_EQ(result.reply.status, 401);
  EXPECT_EQ(result.reply.json()["code"], "bad_credentials");
}

TEST_F(SignInTest, AChallengeAnswersOneProofOnly) {
  Person p = signUp(server, "once@example.test");
  Json challenge = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", p.email}}).json();
  // The challenge's own B serves as a well-formed A, and M1 is valid base64 but no valid proof, so
  // the request fails on the proof and not on its format.
  Json body = {{"challengeId", challenge["challengeId"]},
               {"A", challenge["B"]},
               {"M1", "AAAA"},
               {"device", p.device.json()}};
  EXPECT_EQ(server.request("POST", "/api/v1/auth/srp/verify", body).status, 401);
  // The failed attempt used the challenge up, so the same body now gets 400 instead of 401.
  Reply again = server.request("POST", "/api/v1/auth/srp/verify", body);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json()["code"], "challenge_expired");
}

TEST_F(SignInTest, NewDeviceIsConfirmedWithTheEmailedCode) {
  Person p = signUp(server, "lin@example.test");
  Device laptop = newDevice();
  auto result = signIn(server, p.email, p.srpX, laptop);
  // The secret was right, as the proof below confirms, but a device not seen before gets 202 and
  // no session until the code is entered.
  ASSERT_EQ(result.reply.status, 202) << result.reply.body;
  EXPECT_TRUE(result.serverProofOk);
  Json answer = result.reply.json();
  EXPECT_FALSE(answer.contains("session"));
  Json pending = answer.at("deviceVerification");
  // The first letter, three dots and the domain: lin@ is shown as l•••@.
  EXPECT_EQ(pending["email"], "l•••@example.test");

  auto mail = latestMail(server.outbox(), p.email);
  ASSERT_TRUE(mail);
  std::string code = codeIn(*mail);
  ASSERT_EQ(code.size(), 6u);

  // Picks a code that is certain to be wrong: 000000, or 111111 if the real one happens to be
  // 000000.
  std::string wrong = code == "000000" ? "111111" : "000000";
  Json body = {{"pendingId", pending["pendingId"]}, {"code", wrong}, {"device", laptop.json()}};
  Reply refused = server.request("POST", "/api/v1/auth/device/verify", body);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["code"], "bad_code");

  // Another device cannot finish this confirmation, even with the right code.
  body["code"] = code;
  body["device"] = newDevice().json();
  EXPECT_EQ(server.request("POST", "/api/v1/auth/device/verify", body).status, 400);

  // Two refusals came before this, one for the code and one for the device, and neither used the
  // code up.
  body["device"] = laptop.json();
  Reply confirmed = server.request("POST", "/api/v1/auth/device/verify", body);
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_TRUE(confirmed.json()["session"].contains("accessToken"));

  // Trusted from now on: the next sign-in needs no code, and the code is spent.
  EXPECT_EQ(signIn(server, p.email, p.srpX, laptop).reply.status, 200);
  EXPECT_EQ(server.request("POST", "/api/v1/auth/device/verify", body).status, 400);
}

// "Send a new code": only the device that asked gets one, the new code replaces the old one, and
// the account's budget of code mails holds. A request that sends nothing answers the same.
TEST(DeviceCodeResendTest, ANewCodeGoesOnlyToTheDeviceThatAskedAndWithinTheBudget) {
  // A plain TEST, because this service needs its own start option: three code mails per account.
  ServerProcess server({"--code-send-limit", "3"});
  Person p = signUp(server, "again@example.test");
  Device laptop = newDevice();
  Json pending = signIn(server, p.email, p.srpX, laptop).reply.json().at("deviceVerification");
  const std::string first = codeIn(*latestMail(server.outbox(), p.email));
  auto resend = [&](const Json &pendingId, const Device &device) {
    return server.request("POST", "/api/v1/auth/device/resend", Json{{"pendingId", pendingId}, {"device", device.json()}});
  };
  struct Case {
    const char *name;
    Json pendingId;
    Device device;
  };
  // Both requests get the same 204 as a real resend, so only the number of mails shows that
  // nothing was sent. They must not count against the budget either, or the resends below would
  // run out too early.
  for (const auto &c : {Case{"another device", pending["pendingId"], newDevice()},
                        Case{"a pending id the service never made", "no-such-request", laptop}}) {
    SCOPED_TRACE(c.name);
    const auto before = mailCount(server.outbox());
    Reply r = resend(c.pendingId, c.device);
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_EQ(mailCount(server.outbox()), before) << "nothing is sent";
  }

  const auto before = mailCount(server.outbox());
  ASSERT_EQ(resend(pending["pendingId"], laptop).status, 204);
  ASSERT_EQ(mailCount(server.outbox()), before + 1);
  const std::string second = codeIn(*latestMail(server.outbox(), p.email));
  Json body = {{"pendingId", pending["pendingId"]}, {"code", first}, {"device", laptop.json()}};
  // Two random codes can be equal. The first would then be right and confirm the device, so the
  // check is skipped in that case.
  if (first != second) {
    EXPECT_EQ(server.request("POST", "/api/v1/auth/device/verify", body).json()["code"], "bad_code");
  }
  // The budget (three codes: the sign-in's and two more) runs out.
  EXPECT_EQ(resend(pending["pendingId"], laptop).status, 204);
  // The sign-in sent one code and the two resends the second and third, so this request is the
  // first over the limit of 3.
  Reply spent = resend(pending["pendingId"], laptop);
  EXPECT_EQ(spent.status, 429);
  EXPECT_EQ(spent.json()["code"], "too_many_requests");

  // The refused resend leaves the last mailed code valid.
  body["code"] = codeIn(*latestMail(server.outbox(), p.email));
  EXPECT_EQ(server.request("POST", "/api/v1/auth/device/verify", body).status, 200);
}

TEST_F(SignInTest, DeviceCodeAllowsOnlyAFewWrongGuesses) {
  Person p = signUp(server, "guess@example.test");
  Device laptop = newDevice();
  Json pending = signIn(server, p.email, p.srpX, laptop).reply.json().at("deviceVerification");
  std::string code = codeIn(*latestMail(server.outbox(), p.email));
  std::string wrong = code == "000000" ? "111111" : "000000";
  Json body = {{"pendingId", pending["pendingId"]}, {"code", wrong}, {"device", laptop.json()}};
  // Five wrong guesses are each answered 400. The sixth try is locked out with 429 although its
  // code is right, so guessing can't go on until it hits.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(server.request("POST", "/api/v1/auth/device/verify", body).status, 400);
  body["code"] = code;
  Reply locked = server.request("POST", "/api/v1/auth/device/verify", body);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.json()["code"], "too_many_attempts");
}

TEST_F(SignInTest, KnownDeviceIdWithAnotherSecretIsABadDevice) {
  Person p = signUp(server, "dev@example.test");
  // The copy keeps the device id and changes only the secret. The SRP secret is right, so the 409
  // is about the device and not the credentials.
  Device impostor = p.device;
  impostor.secret = newDevice().secret;
  auto result = signIn(server, p.email, p.srpX, impostor);
  EXPECT_EQ(result.reply.status, 409);
  EXPECT_EQ(result.reply.json()["code"], "bad_device");
}

TEST_F(SignInTest, SecondSignUpWithTheSameAddressIsRefused) {
  signUp(server, "twice@example.test");
  // The address differs only in case, so it counts as the same account. signUp reports the refusal
  // by throwing.
  EXPECT_THROW(signUp(server, "TWICE@example.test"), std::runtime_error);
}

TEST_F(SignInTest, SignUpCreatesThePrimaryVaultAndTheOrganisation) {
  Person p = signUp(server, "fam@example.test", "families");
  Json me = server.request("GET", "/api/v1/me", std::nullopt, p.token()).json();
  EXPECT_EQ(me["team"]["plan"], "families");
  EXPECT_EQ(me["team"]["role"], "owner");
  EXPECT_EQ(me["team"]["status"], "active");
  EXPECT_EQ(me["keys"]["kdf"]["opslimit"], 1);
  Json vaults = server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).json()["vaults"];
  // ASSERT, because the lines below read the first entry.
  ASSERT_EQ(vaults.size(), 1u);
  EXPECT_EQ(vaults[0]["id"], p.vaultId);
  EXPECT_EQ(vaults[0]["isPrimary"], true);
  EXPECT_EQ(vaults[0]["perms"], 255);
}

} // namespace
} // namespace zqr::server::testing
