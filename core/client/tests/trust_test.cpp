// Keys a malicious service cannot swap, against the real service with the test writing the
// service's database as the attacker would: the organisation's root pinned at joining, vault keys
// only for people whose keys chain to it (again once an administrator confirms replaced keys),
// recovery deposits only for a signed recovery key, and vault keys accepted only from a trusted
// sender. The honest flows around them keep working.
#include "client/sealing.hpp"
#include "client/tests/client_fixture.hpp"
#include "client/tests/service_database.hpp"
#include "client/tests/test_access.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "runtime/http.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace zqr::client::testing {
namespace {

constexpr const char* kUnverifiedMembers =
    "Couldn’t verify the keys of everyone in this vault, so its key wasn’t replaced. Ask an administrator to "
    "check the People list.";

std::string b64(const Json& keys, const char* which) { return keys.at(which).get<std::string>(); }

std::string signText(const std::string& message, const crypto::KeySet& keys) {
  return crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                              keys.signSk);
}

class TrustTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    if (IsSkipped()) return;
    ownerEmail = uniqueEmail("olive");
    owner = makeClient();
    signUp(*owner, ownerEmail, "business");
    teamId = owner->me()["team"]["id"].get<std::string>();
    shared = vaultNamed(*owner, "Shared");
    ASSERT_FALSE(shared.empty());
  }

  std::string vaultNamed(VaultClient& c, const std::string& name) {
    for (const auto& [id, v] : c.vaults())
      if (v.name == name) return id;
    return {};
  }

  bool warned(VaultClient& c, const std::string& kind, const std::string& accountId = {}) {
    const Json state = c.trustState();
    for (const auto& w : state["warnings"])
      if (w["kind"] == kind && (accountId.empty() || w["accountId"] == accountId)) return true;
    return false;
  }

  std::optional<std::string> db(const std::string& sql, std::initializer_list<std::optional<std::string>> args = {}) {
    return textIn(service->database(), sql, args);
  }
  void write(const std::string& sql, std::initializer_list<std::optional<std::string>> args = {}) {
    writeIn(service->database(), sql, args);
  }

  // The owner's directory entry of one account.
  Json memberNamed(const std::string& accountId) {
    const Json team = run(owner->team());
    for (const auto& m : team["members"])
      if (m.value("accountId", "") == accountId) return m;
    return Json();
  }

  // A member waiting for confirmation, whom the attacker then makes an active member with
  // access to the Shared vault (as the service would after a confirmation) and a key signature
  // of its choosing.
  std::string forgedMember(const std::optional<std::string>& keySig, const std::optional<std::string>& signer) {
    auto c = makeClient();
    const auto email = uniqueEmail("mallory");
    joinByInvitation(*owner, *c, email, "member", /*confirm=*/false);
    const std::string id = c->accountId();
    write("UPDATE team_members SET status = 'active', key_sig = ?2, signer_sign = ?3 WHERE account_id = ?1",
          {id, keySig, signer});
    write("INSERT INTO vault_access (vault_id, account_id, perms, wrapped_key, key_version) VALUES (?1, ?2, 63, NULL, 0)",
          {shared, id});
    return id;
  }

  std::string ownerEmail, teamId, shared;
  std::shared_ptr<VaultClient> owner;
};

TEST_F(TrustTest, TheRootAMemberPinsAtJoiningIsTheOwnersOwnFingerprint) {
  auto memberStore = std::make_shared<MemoryStore>();
  auto member = makeClient(memberStore);
  joinByInvitation(*owner, *member, uniqueEmail("milo"), "member", /*confirm=*/false);
  const std::string ownerPrint = crypto::keyFingerprint(*owner->publicKeys());
  Json pending = member->trustState();
  ASSERT_TRUE(pending["pinned"].get<bool>()) << pending.dump();
  EXPECT_EQ(pending["root"]["fingerprint"], ownerPrint);
  EXPECT_EQ(pending["root"]["accountId"], owner->accountId());
  EXPECT_EQ(owner->trustState()["root"]["fingerprint"], ownerPrint);

  // The same device unlocking again reads its pin back.
  run(member->lock());
  auto again = makeClient(memberStore);
  run(again->unlock(again->accounts().at(0), SecretString(kPassword)));
  EXPECT_EQ(again->trustState()["root"]["fingerprint"], ownerPrint) << again->trustState().dump();

  // The pin is in the encrypted preferences: another device of the member has it at once.
  auto other = makeClient();
  signInNewDevice(*other, again->me()["account"]["email"].get<std::string>(), *again->accountKey());
  EXPECT_EQ(other->trustState()["root"]["fingerprint"], ownerPrint);
}

TEST_F(TrustTest, PeopleWhoseKeysDoNotChainToThePinnedRootGetNoVaultKey) {
  const auto forger = crypto::newKeySet();
  struct Case {
    const char* what;
    bool signedByForger;
  };
  for (const Case& c : {Case{"no key signature", false}, Case{"signed by a key nobody pinned", true}}) {
    SCOPED_TRACE(c.what);
    const std::string id = forgedMember(std::nullopt, std::nullopt);
    if (c.signedByForger) {
      Json record = memberNamed(id);
      const std::string keySig = signText(
          crypto::keySignatureMessage(teamId, id, b64(record["publicKeys"], "box"), b64(record["publicKeys"], "sign")),
          forger);
      write("UPDATE team_members SET key_sig = ?2, signer_sign = ?3 WHERE account_id = ?1",
            {id, keySig, crypto::toBase64(forger.signPk)});
    }
    run(owner->processKeyWork());
    EXPECT_FALSE(db("SELECT wrapped_key FROM vault_access WHERE vault_id = ?1 AND account_id = ?2", {shared, id}));
    EXPECT_TRUE(warned(*owner, "member", id));
  }
}

TEST_F(TrustTest, RotationRefusesAConfirmedMemberWhoseKeysWereReplacedUntilTheyAreConfirmedAgain) {
  auto member = makeClient();
  const auto email = uniqueEmail("mina");
  joinByInvitation(*owner, *member, email);
  run(member->loadVaults());
  ASSERT_TRUE(member->vaults().count(shared));
  const std::string id = member->accountId();

  const auto replacement = crypto::newKeySet();
  Json swapped;
  crypto::to_json(swapped, crypto::publicKeysOf(replacement));
  write("UPDATE accounts SET public_keys = ?2 WHERE id = ?1", {id, swapped.dump()});
  try {
    run(owner->rotateVault(shared));
    FAIL() << "the rotation sealed a key to swapped keys";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kUnverifiedMembers);
  }
  EXPECT_EQ(db("SELECT key_version FROM vaults WHERE id = ?1", {shared}), "1");
  ASSERT_TRUE(warned(*owner, "member", id));
  const Json state = owner->trustState();
  for (const auto& w : state["warnings"])
    if (w["kind"] == "member") {
      EXPECT_NE(w["message"].get<std::string>().find("Invited Person"), std::string::npos);
    }

  // The administrator compares the new fingerprint and confirms the member again: the warning
  // goes, and the next rotation seals the vault's key to the new keys.
  run(owner->confirmMember(memberNamed(id)));
  EXPECT_FALSE(warned(*owner, "member", id)) << owner->trustState().dump();
  run(owner->rotateVault(shared));
  EXPECT_EQ(db("SELECT key_version FROM vaults WHERE id = ?1", {shared}), "2");
  const auto wrapped =
      db("SELECT wrapped_key FROM vault_access WHERE vault_id = ?1 AND account_id = ?2 AND key_version = 2", {shared, id});
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(openVaultKey(*wrapped, replacement).size(), 32u);
}

TEST_F(TrustTest, AVaultKeyFromNoTrustedSenderIsIgnoredAndTheOldKeyKept) {
  auto member = makeClient();
  joinByInvitation(*owner, *member, uniqueEmail("mona"));
  run(member->loadVaults());
  ASSERT_TRUE(member->vaults().count(shared));
  const SecretBytes held = member->vaults().at(shared).key;
  const std::string ownerId = owner->accountId();
  const std::string memberId = member->accountId();
  const auto memberBox = crypto::fromBase64(member->publicKeys()->box);
  const auto forger = crypto::newKeySet();

  struct Case {
    const char* what;
    bool sign;
  };
  std::int64_t version = 1;
  for (const Case& c : {Case{"unsigned", false}, Case{"signed by a stranger in the owner's name", true}}) {
    SCOPED_TRACE(c.what);
    ++version;
    auto planted = crypto::newSymmetricKey();
    const std::string wrapped = crypto::sealTo(memberBox, planted);
    std::optional<std::string> sig, signer;
    if (c.sign) {
      sig = signText(crypto::wrappedKeyMessage(shared, version, crypto::toBase64(memberBox), wrapped), forger);
      signer = ownerId;
    }
    const Json meta = sealJson(planted, Json{{"name", "Shared"}, {"description", ""}}, "vault:" + shared, version);
    write("UPDATE vaults SET key_version = ?2, enc_meta = ?3 WHERE id = ?1",
          {shared, std::to_string(version), meta.dump()});
    write("UPDATE vault_access SET wrapped_key = ?3, key_version = ?4, wrap_sig = ?5, wrap_signer = ?6 "
          "WHERE vault_id = ?1 AND account_id = ?2",
          {shared, memberId, wrapped, std::to_string(version), sig, signer});
    run(member->loadVaults());
    ASSERT_TRUE(member->vaults().count(shared));
    EXPECT_EQ(member->vaults().at(shared).keyVersion, 1);
    EXPECT_TRUE(member->vaults().at(shared).key == held);
    EXPECT_TRUE(warned(*member, "vaultKey", shared));
  }

  // A fresh unlock has no old key to keep: the vault stays away rather than open with the planted one.
  auto fresh = makeClient();
  signInNewDevice(*fresh, member->me()["account"]["email"].get<std::string>(), *member->accountKey());
  EXPECT_FALSE(fresh->vaults().count(shared));
}

TEST_F(TrustTest, ASwappedRecoveryKeyGetsNoDepositAndTheMemberIsWarned) {
  auto member = makeClient();
  joinByInvitation(*owner, *member, uniqueEmail("max"));
  const std::string memberId = member->accountId();
  run(owner->recoveryTasks());
  run(member->loadAll());
  run(member->ensureEscrow());
  ASSERT_EQ(db("SELECT version FROM escrow_deposits WHERE account_id = ?1", {memberId}), "1");
  EXPECT_FALSE(warned(*member, "recovery"));

  const auto attacker = crypto::newKeySet();
  const std::string attackerPub = crypto::toBase64(attacker.boxPk);
  struct Case {
    const char* what;
    const char* version;
    bool keepSignature;
  };
  for (const Case& c : {Case{"the same version, unsigned", "1", false}, Case{"a newer version under the old signature", "2", true},
                        Case{"an older version", "0", true}}) {
    SCOPED_TRACE(c.what);
    write(c.keepSignature ? "UPDATE team_recovery SET recovery_pub = ?2, version = ?3 WHERE team_id = ?1"
                          : "UPDATE team_recovery SET recovery_pub = ?2, version = ?3, recovery_sig = NULL WHERE team_id = ?1",
          {teamId, attackerPub, c.version});
    run(member->loadAll());
    run(member->ensureEscrow());
    EXPECT_TRUE(warned(*member, "recovery"));
    auto wrapped = db("SELECT wrapped_key FROM escrow_deposits WHERE account_id = ?1", {memberId});
    ASSERT_TRUE(wrapped);
    EXPECT_THROW(crypto::openSealed(*wrapped, attacker), std::exception);
    EXPECT_EQ(db("SELECT version FROM escrow_deposits WHERE account_id = ?1", {memberId}), "1");
  }
}

TEST_F(TrustTest, AnAdministratorLeavingMakesANewSignedRecoveryKeyThatMembersAcceptSilently) {
  auto admin = makeClient();
  joinByInvitation(*owner, *admin, uniqueEmail("ada"), "admin");
  auto member = makeClient();
  joinByInvitation(*owner, *member, uniqueEmail("mo"));
  run(owner->recoveryTasks());
  run(admin->loadAll());
  run(admin->recoveryTasks());  // the administrator's own copy comes from the owner's next upkeep
  run(owner->recoveryTasks());
  EXPECT_EQ(db("SELECT count(*) FROM team_recovery_wraps WHERE team_id = ?1", {teamId}), "2");
  run(member->loadAll());
  run(member->ensureEscrow());
  ASSERT_EQ(db("SELECT version FROM escrow_deposits WHERE account_id = ?1", {member->accountId()}), "1");

  run(owner->removeMember(admin->accountId()));  // key work runs the recovery upkeep first
  EXPECT_EQ(db("SELECT version FROM team_recovery WHERE team_id = ?1", {teamId}), "2");
  EXPECT_EQ(db("SELECT count(*) FROM team_recovery_wraps WHERE team_id = ?1", {teamId}), "1");
  run(member->loadAll());
  run(member->ensureEscrow());
  EXPECT_EQ(db("SELECT version FROM escrow_deposits WHERE account_id = ?1", {member->accountId()}), "2");
  EXPECT_FALSE(warned(*member, "recovery"));
  // And the owner can still recover the member with it.
  EXPECT_EQ(run(owner->startRecovery(member->accountId())).size(), 29u);
}

TEST_F(TrustTest, KeysFromAnAdministratorTheOwnerSignedReachMembersTheAdministratorConfirmed) {
  auto admin = makeClient();
  joinByInvitation(*owner, *admin, uniqueEmail("ada"), "admin");
  EXPECT_TRUE(db("SELECT role_sig FROM team_members WHERE account_id = ?1", {admin->accountId()}));
  run(admin->loadAll());
  ASSERT_TRUE(admin->vaults().count(shared));
  auto member = makeClient();
  joinByInvitation(*admin, *member, uniqueEmail("mel"));  // the administrator confirms and hands out the key
  run(member->loadVaults());
  ASSERT_TRUE(member->vaults().count(shared));
  EXPECT_EQ(db("SELECT wrap_signer FROM vault_access WHERE vault_id = ?1 AND account_id = ?2",
               {shared, member->accountId()}),
            admin->accountId());
  // The owner's rotation accepts the member the administrator confirmed.
  run(owner->rotateVault(shared));
  run(member->loadVaults());
  EXPECT_EQ(member->vaults().at(shared).keyVersion, 2);

  // An administrator the service promoted on its own has no role statement from the owner, so
  // the keys it signs chain to nothing.
  auto climber = makeClient();
  joinByInvitation(*owner, *climber, uniqueEmail("cy"));
  write("UPDATE team_members SET role = 'admin' WHERE account_id = ?1", {climber->accountId()});
  const std::string mallory = forgedMember(std::nullopt, std::nullopt);
  Json record = memberNamed(mallory);
  ASSERT_TRUE(record.is_object());
  const std::string keySig =
      signText(crypto::keySignatureMessage(teamId, mallory, b64(record["publicKeys"], "box"), b64(record["publicKeys"], "sign")),
               VaultClientTestAccess::keys(*climber));
  write("UPDATE team_members SET key_sig = ?2, signer_sign = ?3 WHERE account_id = ?1",
        {mallory, keySig, climber->publicKeys()->sign});
  run(owner->processKeyWork());
  EXPECT_FALSE(db("SELECT wrapped_key FROM vault_access WHERE vault_id = ?1 AND account_id = ?2", {shared, mallory}));

  // The owner giving the role itself signs it.
  run(owner->setRole(climber->accountId(), "member"));
  run(owner->setRole(climber->accountId(), "admin"));
  EXPECT_TRUE(db("SELECT role_sig FROM team_members WHERE account_id = ?1", {climber->accountId()}));
}

TEST_F(TrustTest, AListingAnsweredLateKeepsAVaultThatANewerListingBrought) {
  // The next vault listing is read from the service at once but answered only when the test
  // lets it go, as a slow connection would answer a poll's listing.
  struct Hold {
    bool armed = false, read = false, release = false;
  };
  auto hold = std::make_shared<Hold>();
  runtime::FetchFn fetch = [hold](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    const bool held = hold->armed && rq.method == "GET" && rq.url.ends_with("/v1/vaults");
    if (held) hold->armed = false;
    auto answer = co_await runtime::curlFetch(std::move(rq));
    if (held) {
      hold->read = true;
      asio::steady_timer wait(co_await asio::this_coro::executor);
      while (!hold->release) {
        wait.expires_after(std::chrono::milliseconds(10));
        co_await wait.async_wait(asio::use_awaitable);
      }
    }
    co_return answer;
  };
  auto manager = makeClient(std::make_shared<MemoryStore>(), fetch, /*pollMs=*/3600 * 1000);
  joinByInvitation(*owner, *manager, uniqueEmail("max"));
  run(manager->loadAll());

  hold->armed = true;
  bool olderDone = false;
  asio::co_spawn(
      io,
      [manager, &olderDone]() -> asio::awaitable<void> {
        co_await manager->loadVaults();
        olderDone = true;
      },
      asio::detached);
  ASSERT_TRUE(waitFor([&] { return hold->read; }));
  const std::string ops = run(owner->createSharedVault(
      "Ops", "", Json::array({Json{{"kind", "member"}, {"id", manager->accountId()}, {"perms", 63}}})));
  run(manager->loadVaults());
  ASSERT_TRUE(manager->vaults().count(ops));

  hold->release = true;
  ASSERT_TRUE(waitFor([&] { return olderDone; }));
  EXPECT_TRUE(manager->vaults().count(ops)) << "the older listing dropped the vault";
}

TEST_F(TrustTest, AGuestTakesAKeyFromAMemberOutsideItsViewOnlyWhenTheSendersKeysChainToThePin) {
  auto manager = makeClient();
  joinByInvitation(*owner, *manager, uniqueEmail("max"));
  auto guest = makeClient();
  joinByInvitation(*owner, *guest, uniqueEmail("gus"), "guest");
  const std::string managerId = manager->accountId();
  const std::string guestId = guest->accountId();
  const std::string ops = run(owner->createSharedVault(
      "Ops", "", Json::array({Json{{"kind", "member"}, {"id", managerId}, {"perms", 63 | 128}}})));
  run(manager->loadAll());
  ASSERT_TRUE(manager->vaults().count(ops));

  // The member who manages the vault lets the guest in, and the member's client hands out the key.
  run(manager->setVaultAccess(ops, Json::array({Json{{"kind", "member"}, {"id", managerId}, {"perms", 63 | 128}},
                                                Json{{"kind", "member"}, {"id", guestId}, {"perms", 63}}})));
  run(manager->processKeyWork());
  ASSERT_EQ(db("SELECT wrap_signer FROM vault_access WHERE vault_id = ?1 AND account_id = ?2", {ops, guestId}),
            managerId);
  run(guest->loadVaults());
  ASSERT_TRUE(guest->vaults().count(ops)) << guest->trustState().dump();
  EXPECT_FALSE(warned(*guest, "vaultKey", ops));
  const SecretBytes held = guest->vaults().at(ops).key;

  // A sender the service made up, with keys signed by a key nobody pinned and a planted vault
  // key signed with those keys: the guest keeps the key it holds.
  auto mallory = makeClient();
  joinByInvitation(*owner, *mallory, uniqueEmail("mallory"), "member", /*confirm=*/false);
  const std::string malloryId = mallory->accountId();
  const auto forger = crypto::newKeySet();
  const Json malloryKeys = memberNamed(malloryId)["publicKeys"];
  write("UPDATE team_members SET status = 'active', key_sig = ?2, signer_sign = ?3 WHERE account_id = ?1",
        {malloryId,
         signText(crypto::keySignatureMessage(teamId, malloryId, b64(malloryKeys, "box"), b64(malloryKeys, "sign")),
                  forger),
         crypto::toBase64(forger.signPk)});
  const auto guestBox = crypto::fromBase64(guest->publicKeys()->box);
  auto planted = crypto::newSymmetricKey();
  const std::string wrapped = crypto::sealTo(guestBox, planted);
  const std::string sig = signText(crypto::wrappedKeyMessage(ops, 2, crypto::toBase64(guestBox), wrapped),
                                   VaultClientTestAccess::keys(*mallory));
  const Json meta = sealJson(planted, Json{{"name", "Ops"}, {"description", ""}}, "vault:" + ops, 2);
  write("UPDATE vaults SET key_version = 2, enc_meta = ?2 WHERE id = ?1", {ops, meta.dump()});
  write("UPDATE vault_access SET wrapped_key = ?3, key_version = 2, wrap_sig = ?4, wrap_signer = ?5 "
        "WHERE vault_id = ?1 AND account_id = ?2",
        {ops, guestId, wrapped, sig, malloryId});
  run(guest->loadVaults());
  ASSERT_TRUE(guest->vaults().count(ops));
  EXPECT_EQ(guest->vaults().at(ops).keyVersion, 1);
  EXPECT_TRUE(guest->vaults().at(ops).key == held);
  EXPECT_TRUE(warned(*guest, "vaultKey", ops));
}

TEST_F(TrustTest, AReplacedRootIsNeverTrustedSilently) {
  auto member = makeClient();
  joinByInvitation(*owner, *member, uniqueEmail("mira"));
  run(member->loadVaults());
  ASSERT_TRUE(member->trustState()["pinned"].get<bool>());

  const auto replacement = crypto::newKeySet();
  Json swapped;
  crypto::to_json(swapped, crypto::publicKeysOf(replacement));
  write("UPDATE accounts SET public_keys = ?2 WHERE id = ?1", {owner->accountId(), swapped.dump()});
  run(member->refreshTrust());
  ASSERT_TRUE(warned(*member, "root", owner->accountId()));
  const Json state = member->trustState();
  for (const auto& w : state["warnings"])
    if (w["kind"] == "root") {
      EXPECT_NE(w["message"].get<std::string>().find("Test Person"), std::string::npos);
    }
  // The root the member compared stays what Settings shows; the swapped keys vouch for nobody.
  EXPECT_EQ(state["root"]["fingerprint"], crypto::keyFingerprint(*owner->publicKeys()));
  EXPECT_FALSE(member->vouchedKeys(memberNamed(owner->accountId()), teamId));
}

TEST_F(TrustTest, ADeviceThatPinnedBeforeWarnsWhenThePinVanishes) {
  auto store = std::make_shared<MemoryStore>();
  auto member = makeClient(store);
  joinByInvitation(*owner, *member, uniqueEmail("mae"));
  const std::string memberId = member->accountId();
  run(member->lock());

  // The preferences (and the pin in them) are wiped behind the member's back: the device
  // remembers it had pinned, and trusts no one until the fingerprint is compared again.
  write("UPDATE accounts SET prefs_blob = NULL WHERE id = ?1", {memberId});
  auto again = makeClient(store);
  run(again->unlock(again->accounts().at(0), SecretString(kPassword)));
  EXPECT_TRUE(warned(*again, "root", owner->accountId()));
  EXPECT_FALSE(again->trustState()["pinned"].get<bool>());
  EXPECT_FALSE(again->vaults().count(shared)) << "a key from the unpinned owner was used";

  // Once compared, the member accepts the root again.
  run(again->acceptOrganisationRoot());
  EXPECT_FALSE(warned(*again, "root"));
  EXPECT_EQ(again->trustState()["root"]["fingerprint"], crypto::keyFingerprint(*owner->publicKeys()));
}

}  // namespace
}  // namespace zqr::client::testing
