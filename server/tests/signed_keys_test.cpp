// The signatures clients check before they trust a key, as the service keeps them: the
// administrators' signatures on members' keys (and confirming again after keys were replaced),
// the owner's role statements of administrators, the signature on the recovery public key (and
// a new pair replacing the old one), and the sender's signature on each wrapped vault key. The
// service stores them as sent (a key signature only once it verifies); clients do the checking.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zqr::server::testing {
namespace {

// The count n is raw bytes, before base64. b64(64) therefore has the size the service takes for a
// role signature, while b64(32) is refused as one below.
std::string b64(std::size_t n) { return crypto::toBase64(crypto::randomBytes(n)); }

// GoogleTest builds a new fixture for each test, so every test gets its own server process and a
// newly signed-up business owner. Nothing stored by one test reaches another.
class SignedKeysTest : public ::testing::Test {
protected:
  void SetUp() override { owner = signUp(server, "owner@example.test", "business"); }
  // Adds the version prefix and the caller's token, so paths in this file start after /api/v1.
  // Leaving the body out sends std::nullopt, which is not the same as an empty JSON object.
  Reply call(const Person &who, const std::string &method, const std::string &path,
             const std::optional<Json> &body = std::nullopt) {
    return server.request(method, "/api/v1" + path, body, who.token());
  }
  // Reads the team as the viewer sees it, so the answer depends on who asks. When the account is
  // not listed the result is a null Json, on which contains() is false; a check that a field is
  // absent therefore also passes for a person who is missing altogether.
  Json memberEntry(const Person &viewer, const std::string &accountId) {
    const Json team = call(viewer, "GET", "/team").json();
    for (const auto &m : team["members"])
      if (m.value("accountId", "") == accountId) return m;
    return Json();
  }
  ServerProcess server;
  Person owner;
};

TEST_F(SignedKeysTest, OnlyTheOwnerSignsRolesAtRisingVersionsAndANewRoleDropsTheOldStatement) {
  // Left unconfirmed on purpose: the confirmation below is sent by hand so that it can carry a
  // role statement next to the key signature.
  Person admin = joinTeam(server, owner, "admin@example.test", "admin", /*confirm=*/false);
  // Random bytes are enough here, because a role signature is stored as sent once its size is
  // right. The key signature in the same request has to be a real one, hence keySigFor.
  const std::string sig = b64(64);
  Reply confirmed = call(owner, "POST", "/team/members/" + admin.accountId + "/confirm",
                         Json{{"keySig", keySigFor(server, owner.accountId, owner.token(), admin.accountId)},
                              {"roleSig", sig},
                              {"roleVersion", 1}});
  ASSERT_EQ(confirmed.status, 204) << confirmed.body;
  Json entry = memberEntry(owner, admin.accountId);
  EXPECT_EQ(entry["roleSig"], sig);
  EXPECT_EQ(entry["roleVersion"], 1);
  EXPECT_TRUE(entry.contains("keySig"));
  EXPECT_TRUE(entry.contains("signerSign"));

  Person member = joinTeam(server, owner, "member@example.test");
  // Each body differs from an acceptable one in a single respect: the caller, the version or the
  // signature's size. This member has no statement yet, so refusing version 0 while version 1 is
  // accepted further down shows that the first statement has to be at least 1.
  struct Case {
    const char *what;
    const Person *caller;
    Json body;
    int status;
  } cases[] = {
      {"an administrator who is not the owner", &admin, Json{{"role", "admin"}, {"roleSig", b64(64)}, {"roleVersion", 1}},
       403},
      {"a version not above the last", &owner, Json{{"role", "admin"}, {"roleSig", b64(64)}, {"roleVersion", 0}}, 400},
      {"a signature of the wrong size", &owner, Json{{"role", "admin"}, {"roleSig", b64(32)}, {"roleVersion", 1}}, 400},
  };
  for (const auto &c : cases)
    EXPECT_EQ(call(*c.caller, "PATCH", "/team/members/" + member.accountId, c.body).status, c.status) << c.what;
  // None of the three refused requests may have stored a part of its statement. This must be read
  // before the accepted change below, which does store one.
  EXPECT_FALSE(memberEntry(owner, member.accountId).contains("roleSig"));

  // The owner makes the member an administrator with a statement, then takes the role back
  // without one: the old statement no longer describes them.
  ASSERT_EQ(call(owner, "PATCH", "/team/members/" + member.accountId,
                 Json{{"role", "admin"}, {"roleSig", sig}, {"roleVersion", 1}})
                .status,
            204);
  EXPECT_EQ(memberEntry(owner, member.accountId)["roleSig"], sig);
  ASSERT_EQ(call(owner, "PATCH", "/team/members/" + member.accountId, Json{{"role", "member"}}).status, 204);
  EXPECT_FALSE(memberEntry(owner, member.accountId).contains("roleSig"));
  // The same role with a statement stores it (an administrator signed after the fact).
  ASSERT_EQ(call(owner, "PATCH", "/team/members/" + admin.accountId,
                 Json{{"role", "admin"}, {"roleSig", sig}, {"roleVersion", 2}})
                .status,
            204);
  // The confirmation stored version 1 for this administrator, so the new statement has to carry 2,
  // although the role itself does not change.
  EXPECT_EQ(memberEntry(owner, admin.accountId)["roleVersion"], 2);
}

TEST_F(SignedKeysTest, AnActiveMemberIsConfirmedAgainOnlyWhenTheirSignatureNoLongerHolds) {
  // What a database writer does: new public keys under the member's signature, or none at all.
  auto replaceKeys = [&](const Person &p) {
    // Starts from the published keys object, so other fields in it survive and only the two keys
    // change. The stored key_sig is not touched and from here on covers keys that are no longer
    // there.
    Json keys = memberEntry(owner, p.accountId)["publicKeys"];
    keys["box"] = b64(32);
    keys["sign"] = b64(32);
    // Written straight into the table, past the service, so no route gets a chance to react to the
    // change.
    sql(server, "UPDATE accounts SET public_keys = '" + keys.dump() + "' WHERE id = '" + p.accountId + "'");
  };
  auto dropSignature = [&](const Person &p) {
    // The signature and the signer's public key belong together: signer_sign names the key that
    // key_sig is checked against, so both are cleared.
    sql(server, "UPDATE team_members SET key_sig = NULL, signer_sign = NULL WHERE account_id = '" + p.accountId + "'");
  };
  auto suspend = [&](const Person &p) {
    // A fatal assertion leaves only this lambda, not the test, so a failed suspension is reported
    // and the case still runs on.
    ASSERT_EQ(call(owner, "POST", "/team/members/" + p.accountId + "/suspend").status, 204);
  };
  struct Case {
    const char *what;
    // Steps applied in the order given, after the member joined and their first signature was
    // noted. The last case depends on that order: keys are replaced first, then the member is
    // suspended.
    std::vector<std::function<void(const Person &)>> before;
    // True signs over the keys as they stand after the steps; false sends the signature from
    // joining again, which covers the old keys.
    bool validSig;
    int status;
    const char *code;
  };
  // Confirming again succeeds only for an active member whose stored signature is missing or no
  // longer matches. The first and last cases send a good signature and still get not_pending, so
  // the member's state decides there and not the signature.
  const std::vector<Case> cases = {
      {"a member whose signature holds", {}, true, 409, "not_pending"},
      {"replaced keys, signed over the old ones", {replaceKeys}, false, 400, "bad_signature"},
      {"replaced keys, signed over the new ones", {replaceKeys}, true, 204, ""},
      {"a member with no signature", {dropSignature}, true, 204, ""},
      {"a suspended member with replaced keys", {replaceKeys, suspend}, true, 409, "not_pending"},
  };
  // All cases share one server and one team, so each needs an address of its own: member0, member1
  // and so on.
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Person member = joinTeam(server, owner, "member" + std::to_string(n++) + "@example.test");
    // Has to be read before the steps run, since dropSignature clears the column. It serves both
    // as the outdated signature to send and as the value that must remain after a refusal.
    const std::string oldSig = memberEntry(owner, member.accountId)["keySig"];
    for (const auto &step : c.before) step(member);
    // Called after the steps, so that a new signature covers the replaced keys and not those the
    // member joined with.
    const std::string sig = c.validSig ? keySigFor(server, owner.accountId, owner.token(), member.accountId) : oldSig;
    Reply r = call(owner, "POST", "/team/members/" + member.accountId + "/confirm", Json{{"keySig", sig}});
    EXPECT_EQ(r.status, c.status) << r.body;
    Json entry = memberEntry(owner, member.accountId);
    if (c.status == 204) {
      EXPECT_EQ(entry["status"], "active");
      EXPECT_EQ(entry["keySig"], sig);
      // The entry must name the signing key the owner publishes now, because that is the key a
      // client needs to check keySig.
      EXPECT_EQ(entry["signerSign"], memberEntry(owner, owner.accountId)["publicKeys"]["sign"]);
      // Signed again, they are no longer waiting.
      EXPECT_EQ(call(owner, "POST", "/team/members/" + member.accountId + "/confirm", Json{{"keySig", sig}})
                    .json()["code"],
                "not_pending");
    } else {
      EXPECT_EQ(r.json()["code"], c.code);
      EXPECT_EQ(entry["keySig"], oldSig) << "nothing stored";
    }
  }
}

TEST_F(SignedKeysTest, ASignedRecoveryKeyIsReplacedAtTheNextVersionWhenAnAdministratorLeaves) {
  Person admin = joinTeam(server, owner, "admin@example.test", "admin");
  const std::string sig = b64(64);
  // The first pair is version 1, and its private half is wrapped once for each person who runs the
  // team: the owner and the administrator.
  Json first = {{"recoveryPub", b64(32)},
                {"version", 1},
                {"recoverySig", sig},
                {"wraps",
                 {{{"accountId", owner.accountId}, {"wrappedPriv", b64(80)}},
                  {{"accountId", admin.accountId}, {"wrappedPriv", b64(80)}}}}};
  ASSERT_EQ(call(owner, "PUT", "/team/recovery", first).status, 204);
  Json state = call(owner, "GET", "/team/recovery").json();
  EXPECT_EQ(state["recoverySig"], sig);
  EXPECT_EQ(state["recoverySigner"], owner.accountId);
  // No new pair is due while everyone holding a wrapped copy is still an administrator.
  EXPECT_EQ(state["work"]["create"], false);
  // The same signature also travels with /me, so a client sees it without asking for the recovery
  // state.
  EXPECT_EQ(call(owner, "GET", "/me").json()["team"]["recovery"]["sig"], sig);

  ASSERT_EQ(call(owner, "DELETE", "/team/members/" + admin.accountId).status, 204);
  state = call(owner, "GET", "/team/recovery").json();
  EXPECT_EQ(state["work"]["create"], true) << "a former administrator still holds the secret";
  // The overdue pair also shows up in the vault listing, as one piece of waiting work.
  EXPECT_EQ(call(owner, "GET", "/vaults").json()["work"], 1);

  // The version is left out at first and then filled in step by step, so the same body meets each
  // refusal in turn. Only the owner gets a copy now, which is the point of replacing the pair.
  Json next = {{"recoveryPub", b64(32)},
               {"recoverySig", b64(64)},
               {"wraps", {{{"accountId", owner.accountId}, {"wrappedPriv", b64(80)}}}}};
  // Without a version the request reads as a first set-up, and a key is already there.
  EXPECT_EQ(call(owner, "PUT", "/team/recovery", next).json()["code"], "recovery_exists");
  // The stored version is 1, so only 2 follows it. A skipped number is refused as stale_key, just
  // as 2 is then accepted.
  next["version"] = 3;
  EXPECT_EQ(call(owner, "PUT", "/team/recovery", next).json()["code"], "stale_key");
  next["version"] = 2;
  ASSERT_EQ(call(owner, "PUT", "/team/recovery", next).status, 204);
  state = call(owner, "GET", "/team/recovery").json();
  EXPECT_EQ(state["version"], 2);
  EXPECT_EQ(state["recoveryPub"], next["recoveryPub"]);
  EXPECT_EQ(state["work"]["create"], false);
}

TEST_F(SignedKeysTest, WrappedKeysKeepTheirSendersSignatureUntilTheNextRotation) {
  Person member = joinTeam(server, owner, "member@example.test");
  // The grant covers everyone, but access alone does not hand over the key: the member's wrapped
  // copy is posted separately below, and that copy is what the sender signs.
  const std::string vaultId = createSharedVault(server, owner, Json::array({{{"kind", "everyone"}, {"id", ""}, {"perms", 63}}}));
  const std::string wrapSig = b64(64);
  ASSERT_EQ(call(owner, "POST", "/vaults/" + vaultId + "/keys",
                 Json{{"keyVersion", 1},
                      {"keys", {{{"accountId", member.accountId}, {"wrappedKey", b64(80)}, {"wrapSig", wrapSig}}}}})
                .status,
            204);
  // Read as the member, because the signature belongs to the copy wrapped for them.
  Json record = vaultsOf(server, member).at(vaultId);
  EXPECT_EQ(record["wrapSig"], wrapSig);
  EXPECT_EQ(record["wrapSigner"], owner.accountId);
  // The sender's entry as the organisation publishes it, for recipients whose view leaves them out.
  const Json published = memberEntry(owner, owner.accountId);
  // Only fields the owner's entry really has are copied, since not every member need carry a key
  // signature. The comparison is for equality, so an additional field such as an address in
  // wrapSignerKeys would fail it too.
  Json expected = Json::object();
  for (const char *field : {"accountId", "publicKeys", "keySig", "signerSign"})
    if (published.contains(field)) expected[field] = published[field];
  EXPECT_EQ(record["wrapSignerKeys"], expected);
  // The same request with a signature of 10 bytes instead of 64 is refused, so the size is checked
  // although the content is not.
  EXPECT_EQ(call(owner, "POST", "/vaults/" + vaultId + "/keys",
                 Json{{"keyVersion", 1},
                      {"keys", {{{"accountId", member.accountId}, {"wrappedKey", b64(80)}, {"wrapSig", b64(10)}}}}})
                .status,
            400);

  // A rotation without signatures leaves none behind.
  Json rotate = {{"fromKeyVersion", 1},
                 {"encMeta", envelope()},
                 {"items", Json::array()},
                 {"members",
                  {{{"accountId", owner.accountId}, {"wrappedKey", b64(80)}},
                   {{"accountId", member.accountId}, {"wrappedKey", b64(80)}}}}};
  // The rotation replaces both people's wrapped keys. The old signature covered the old copy, so
  // keeping it would leave a signature that fails against the new one.
  ASSERT_EQ(call(owner, "POST", "/vaults/" + vaultId + "/rotate", rotate).status, 204);
  record = vaultsOf(server, member).at(vaultId);
  EXPECT_FALSE(record.contains("wrapSig"));
}

} // namespace
} // namespace zqr::server::testing
