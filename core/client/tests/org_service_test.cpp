// Families and teams against the real service: invitations, joining with an existing account,
// confirmation with the administrator's signature, keys reaching confirmed members and never anyone else, rotation when access is taken
// away (also when cut short and resumed), policies and Travel Mode, and the smaller organisation
// record a pending member or a guest reads.
#include "api/api_error.hpp"
#include "client/sealing.hpp"
#include "client/tests/client_fixture.hpp"
#include "crypto/envelope.hpp"
#include "items/generator.hpp"
#include "runtime/log.hpp"

namespace zqr::client::testing {
namespace {

class OrgServiceTest : public ClientFixture {
 protected:
  struct Person {
    std::string email;
    std::shared_ptr<VaultClient> client;
  };

  // The plan is given at sign-up and decides whether there is a team to invite people to. Tests
  // count on the founder already having a vault named "Shared".
  Person founder(const std::string& plan = "business") {
    Person p{uniqueEmail("founder"), makeClient()};
    signUp(*p.client, p.email, plan);
    return p;
  }

  // Invites `who` and signs them up through the invitation (confirmed unless told not to).
  Person join(Person& admin, const std::string& who, const std::string& role = "member", bool confirm = true) {
    // Every person has a client of their own, so what one of them can read depends on what the
    // service delivers and not on state shared within the test.
    Person p{uniqueEmail(who), makeClient()};
    joinByInvitation(*admin.client, *p.client, p.email, role, confirm);
    return p;
  }

  // This overload hides the base class's function of the same name, so the call has to be
  // qualified to reach it.
  Json memberRecord(Person& admin, const std::string& email) { return ClientFixture::memberRecord(*admin.client, email); }

  // An empty result means that this client holds no vault of that name, which the tests use as
  // proof that no key arrived.
  std::string vaultNamed(VaultClient& c, const std::string& name) {
    for (const auto& [id, v] : c.vaults())
      if (v.name == name) return id;
    return {};
  }

  std::string save(VaultClient& c, const std::string& vaultId, const std::string& title) {
    Json item = login(title, "pw-" + title);
    // The id is read before the item is moved into the save.
    const std::string id = item["id"];
    run(c.saveItem(vaultId, std::move(item)));
    return id;
  }

  // The creator isn't in the grants but keeps access, so passing an empty list later removes the
  // member and leaves the owner. The default 63 covers viewing and editing without export or
  // management.
  std::string grantOnlyTo(Person& admin, const std::string& name, const std::string& accountId, int perms = 63) {
    Json grants = Json::array({Json{{"kind", "member"}, {"id", accountId}, {"perms", perms}}});
    return run(admin.client->createSharedVault(name, "", grants));
  }
};

TEST_F(OrgServiceTest, APendingMemberAndAGuestReadThemselvesAndTheKeysOfWhoeverRunsTheTeam) {
  auto owner = founder();
  auto member = join(owner, "member");
  auto guest = join(owner, "guest", "guest");
  auto pending = join(owner, "pending", "member", false);
  const Json full = run(owner.client->team());
  std::string ownerFingerprint;
  for (const auto& m : full["members"])
    if (m.value("accountId", "") == owner.client->accountId()) ownerFingerprint = m.value("fingerprint", "");
  ASSERT_FALSE(ownerFingerprint.empty());
  for (Person* who : {&guest, &pending}) {
    SCOPED_TRACE(who->email);
    const Json team = run(who->client->team());
    ASSERT_EQ(team["members"].size(), 2u) << team.dump();
    for (const auto& m : team["members"]) {
      if (m.value("accountId", "") == who->client->accountId()) {
        EXPECT_EQ(m["email"], who->email);
      } else {
        EXPECT_EQ(m["accountId"], owner.client->accountId());
        EXPECT_EQ(m.value("fingerprint", ""), ownerFingerprint) << "the keys to check are there";
        EXPECT_FALSE(m.contains("email"));
      }
    }
    EXPECT_EQ(team.dump().find(member.email), std::string::npos);
  }
}

// Someone in a family joins a team with the account they have: only once they say they leave the
// family; their own items come along, the family's shared vault stays behind (and gets a new key),
// the team's root is pinned, and the team confirms them as anyone who joins.
TEST_F(OrgServiceTest, AFamilyMemberJoinsATeamWithTheirAccountAndKeepsTheirOwnItems) {
  auto parent = founder("families");
  auto child = join(parent, "child");
  run(child.client->loadAll());
  const auto familyShared = vaultNamed(*child.client, "Shared");
  ASSERT_FALSE(familyShared.empty());
  const auto ownItem = save(*child.client, child.client->primaryVault()->id, "My bank");
  const std::string familyId = child.client->me()["team"]["id"];

  auto team = founder("business");
  confirmAddress(*team.client);
  Json invitation = run(team.client->invite(child.email, "member"));
  std::smatch m;
  const std::string link = invitation.value("link", "");
  ASSERT_TRUE(std::regex_search(link, m, std::regex("invite=([A-Za-z0-9_-]{16,64})")));
  const std::string token = m[1];

  try {
    run(child.client->joinOrganisation(token, std::nullopt));
    FAIL() << "leaving the family must be said";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.code, "leave_organisation");
  }
  EXPECT_EQ(child.client->me()["team"]["id"], familyId);

  run(child.client->joinOrganisation(token, familyId));
  EXPECT_EQ(child.client->memberStatus(), "pending");
  EXPECT_EQ(child.client->me()["team"]["name"], "Test Team");
  EXPECT_TRUE(vaultNamed(*child.client, "Shared").empty()) << "the family's vault stays with the family";
  EXPECT_EQ(child.client->items().at(ownItem).item["title"], "My bank");
  EXPECT_EQ(child.client->accounts().at(0).teamName, "Test Team");
  // The device pinned the team's root: the fingerprint the owner reads out.
  const Json pinned = child.client->trustState();
  ASSERT_TRUE(pinned.value("pinned", false)) << pinned.dump();
  EXPECT_EQ(pinned["root"]["accountId"], team.client->accountId());
  EXPECT_EQ(pinned["root"]["fingerprint"], crypto::keyFingerprint(*team.client->publicKeys()));

  // The family's shared vault gets a new key the child never held.
  run(parent.client->processKeyWork());
  EXPECT_TRUE(run(parent.client->team())["members"].size() == 1u);

  // Confirmed as anyone who joins: the team's vault arrives.
  run(team.client->confirmMember(memberRecord(team, child.email)));
  run(child.client->loadAll());
  EXPECT_EQ(child.client->memberStatus(), "active");
  EXPECT_FALSE(vaultNamed(*child.client, "Shared").empty());
  EXPECT_NE(vaultNamed(*child.client, "Shared"), familyShared);
}

TEST_F(OrgServiceTest, AConfirmedMemberReadsTheSharedVaultAndAnOutsiderNever) {
  auto owner = founder();
  const auto shared = vaultNamed(*owner.client, "Shared");
  ASSERT_FALSE(shared.empty());
  const auto itemId = save(*owner.client, shared, "Team wifi");

  auto member = join(owner, "member", "member", /*confirm=*/false);
  run(member.client->loadVaults());
  EXPECT_TRUE(vaultNamed(*member.client, "Shared").empty()) << "no key before confirmation";

  const Json record = memberRecord(owner, member.email);
  EXPECT_EQ(record["status"], "pending");
  // The fingerprint in the service's record is compared with one computed from the keys on the
  // member's own device, the comparison that would reveal swapped keys before anyone confirms
  // them.
  EXPECT_EQ(record["fingerprint"], crypto::keyFingerprint(*member.client->publicKeys()));
  run(owner.client->confirmMember(record));
  // No separate key-work run is needed: confirming is enough for the key to be waiting at the
  // member's next load.
  run(member.client->loadAll());
  EXPECT_EQ(member.client->memberStatus(), "active");
  ASSERT_EQ(vaultNamed(*member.client, "Shared"), shared);
  EXPECT_EQ(member.client->items().at(itemId).item["title"], "Team wifi");

  Person outsider{uniqueEmail("outsider"), makeClient()};
  signUp(*outsider.client, outsider.email);
  EXPECT_TRUE(vaultNamed(*outsider.client, "Shared").empty());
  // Calls the API directly, past the client's own view of its vaults, to show that the service
  // itself refuses someone outside the team.
  EXPECT_THROW(run(outsider.client->api().vaultItems(shared, 0)), api::ApiError);
  EXPECT_THROW(run(outsider.client->api().vaultMembers(shared)), api::ApiError);
}

// A confirmation signed over other keys (or by another key than the confirmer's) is refused
// by the service, so no key holder ever meets it; the member stays waiting and gets no key.
// (A service that swapped the keys later is met by the key work's own check, see key_work_test.)
TEST_F(OrgServiceTest, AConfirmationWhoseSignatureDoesNotVerifyIsRefusedAndGivesNoKey) {
  auto owner = founder();
  auto member = join(owner, "forged", "member", /*confirm=*/false);
  const Json record = memberRecord(owner, member.email);
  const std::string teamId = owner.client->me()["team"]["id"].get<std::string>();
  const std::string accountId = record["accountId"].get<std::string>();
  auto sign = [](const std::string& message, const crypto::KeySet& by) {
    return crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                                by.signSk);
  };
  const auto other = crypto::publicKeysOf(crypto::newKeySet());
  const auto forger = crypto::newKeySet();
  const std::string overOtherKeys = crypto::keySignatureMessage(teamId, accountId, other.box, other.sign);
  const std::string overTheirKeys = crypto::keySignatureMessage(
      teamId, accountId, record["publicKeys"]["box"].get<std::string>(), record["publicKeys"]["sign"].get<std::string>());
  for (const std::string& keySig : {sign(overOtherKeys, forger), sign(overTheirKeys, forger)}) {
    try {
      run(owner.client->api().confirmMember(accountId, keySig));
      ADD_FAILURE() << "the confirmation should be refused";
    } catch (const api::ApiError& e) {
      EXPECT_EQ(e.code, "bad_signature");
    }
  }
  EXPECT_EQ(memberRecord(owner, member.email)["status"], "pending");
  run(owner.client->processKeyWork());
  run(member.client->loadAll());
  EXPECT_TRUE(vaultNamed(*member.client, "Shared").empty());
}

TEST_F(OrgServiceTest, TakingAccessAwayRotatesAndTheOldKeyOpensNothingNew) {
  auto owner = founder();
  auto member = join(owner, "leaver");
  const std::string memberId = member.client->accountId();
  const auto vault = grantOnlyTo(owner, "Projects", memberId);
  const auto before = save(*owner.client, vault, "Before");
  run(member.client->loadVaults());
  ASSERT_TRUE(member.client->vaults().count(vault));
  // Copied while the member still has access; the vault entry is gone from their client once the
  // access is taken away.
  const SecretBytes oldKey = member.client->vaults().at(vault).key;
  EXPECT_EQ(member.client->items().at(before).item["title"], "Before");

  // The call returns with the rotation already done, so the version is 2 at once. The item saved
  // next is encrypted only under the new key.
  run(owner.client->setVaultAccess(vault, Json::array()));
  EXPECT_EQ(owner.client->vaults().at(vault).keyVersion, 2);
  EXPECT_EQ(owner.client->items().at(before).item["title"], "Before");
  const auto after = save(*owner.client, vault, "After");

  run(member.client->loadVaults());
  EXPECT_FALSE(member.client->vaults().count(vault));
  EXPECT_FALSE(member.client->items().count(before));
  Json records = run(owner.client->api().vaultItems(vault, 0));
  for (const auto& r : records["items"]) {
    if (r["id"] != after) continue;
    // Label and version are the right ones for this record, so the old key is the only thing that
    // can make opening fail.
    EXPECT_THROW(openJson(oldKey, r["encDetails"], "item:" + after + ":details", r["keyVersion"].get<std::int64_t>()),
                 crypto::DecryptError);
  }
}

// A rotation cut short either before the service saw it or after it stored it (the answer lost):
// the next key-work run leaves the vault exactly one version on, every item readable by everyone
// who still has access.
TEST_F(OrgServiceTest, AnInterruptedRotationResumesWithoutLosingOrDoubleEncryptingAnything) {
  for (bool answerLost : {false, true}) {
    SCOPED_TRACE(answerLost ? "answer lost" : "request never sent");
    // These locals are captured by reference and outlive the client that owns the fetch function.
    // Clearing cut later repairs the connection without building a new client.
    bool cut = true;
    int rotateRequests = 0;
    runtime::FetchFn fetch = [&](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
      const bool rotate = rq.method == "POST" && rq.url.find("/rotate") != std::string::npos;
      // Counted before the cut, so a request that never leaves the client is included.
      if (rotate) ++rotateRequests;
      if (rotate && cut && !answerLost) co_return runtime::HttpResponse{runtime::FetchFailure::network};
      // When the answer is to be lost, the request goes through first: the service has stored the
      // new version by the time the client is told of a network failure.
      auto answer = co_await runtime::curlFetch(std::move(rq));
      if (rotate && cut) co_return runtime::HttpResponse{runtime::FetchFailure::network};
      co_return answer;
    };
    Person owner{uniqueEmail("rotator"), makeClient(std::make_shared<MemoryStore>(), fetch)};
    signUp(*owner.client, owner.email, "business");
    auto stays = join(owner, "stays");
    auto leaves = join(owner, "leaves");
    Json grants = Json::array({Json{{"kind", "member"}, {"id", stays.client->accountId()}, {"perms", 63}},
                               Json{{"kind", "member"}, {"id", leaves.client->accountId()}, {"perms", 63}}});
    const auto vault = run(owner.client->createSharedVault("Ops", "", grants));
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(save(*owner.client, vault, "Item " + std::to_string(i)));

    // Removes the second grant, the one for the person leaving; the one who stays keeps theirs.
    grants.erase(1);
    EXPECT_THROW(run(owner.client->setVaultAccess(vault, grants)), api::ApiError);
    // A network failure is passed on after a single request, unlike a refusal because items
    // changed, which makes the client read the vault again and retry.
    EXPECT_EQ(rotateRequests, 1);
    cut = false;
    run(owner.client->processKeyWork());
    // If the request was never sent, the second run has to send it, which makes two. If only the
    // answer was lost, the service is already at version 2 and a further request would take the
    // vault to 3, so the count must stay at one.
    EXPECT_EQ(rotateRequests, answerLost ? 1 : 2);
    EXPECT_EQ(owner.client->vaults().at(vault).keyVersion, 2);
    run(stays.client->loadVaults());
    // Both people who keep access read all five items at version 2, which would fail for an item
    // left under the old key or encrypted twice.
    for (auto* c : {owner.client.get(), stays.client.get()}) {
      EXPECT_EQ(c->vaults().at(vault).keyVersion, 2);
      for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(c->items().at(ids[i]).item["title"], "Item " + std::to_string(i));
    }
    run(leaves.client->loadVaults());
    EXPECT_FALSE(leaves.client->vaults().count(vault));
  }
}

// Someone edits an item after the rotating client read the vault: the service refuses the
// rotation, the client reads again and the edit survives under the new key.
TEST_F(OrgServiceTest, AnEditDuringARotationIsKeptNotOverwritten) {
  // Filled in after the owner's client exists, because the fetch function has to be passed when
  // that client is made. It captures them by reference and needs them only from the first rotation
  // on.
  std::shared_ptr<VaultClient> editor;
  std::string vault, itemId;
  int rotateRequests = 0;
  runtime::FetchFn fetch = [&](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    // The counter goes up only for rotate requests, as the conditions before it short-circuit. The
    // edit slips in ahead of the first one; the second goes through untouched, or each retry would
    // be refused in turn.
    if (rq.method == "POST" && rq.url.find("/rotate") != std::string::npos && ++rotateRequests == 1) {
      Json item = editor->items().at(itemId).item;
      item["title"] = "Edited meanwhile";
      // Saved through the editor's client, which has its own fetch function, so this doesn't come
      // back into the hook.
      co_await editor->saveItem(vault, std::move(item), editor->items().at(itemId).revision);
    }
    co_return co_await runtime::curlFetch(std::move(rq));
  };
  Person owner{uniqueEmail("rotator"), makeClient(std::make_shared<MemoryStore>(), fetch)};
  signUp(*owner.client, owner.email, "business");
  auto member = join(owner, "editor");
  editor = member.client;
  vault = grantOnlyTo(owner, "Busy", member.client->accountId());
  itemId = save(*owner.client, vault, "Original");
  // The hook takes the item from the editor's local copy with at(), so it must have been loaded
  // before the rotation starts.
  run(member.client->loadVaults());
  ASSERT_TRUE(member.client->items().count(itemId));

  run(owner.client->rotateVault(vault));
  // One request refused because of the edit and one accepted after reading again; the version has
  // still moved by a single step, from 1 to 2.
  EXPECT_EQ(rotateRequests, 2);
  EXPECT_EQ(owner.client->vaults().at(vault).keyVersion, 2);
  EXPECT_EQ(owner.client->items().at(itemId).item["title"], "Edited meanwhile");
  run(member.client->loadVaults());
  EXPECT_EQ(member.client->items().at(itemId).item["title"], "Edited meanwhile");
}

// A vault listing read before this client's own rotation and answered after it must not put
// the old key back (the items are under the new one by then).
TEST_F(OrgServiceTest, AListingFromBeforeARotationDoesNotBringBackTheOldKey) {
  // Captured by reference, so the client doesn't keep itself alive through its own fetch function.
  std::shared_ptr<VaultClient> self;
  std::string vault;
  bool rotateInside = false;
  runtime::FetchFn fetch = [&](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    // Matches the vault list alone: an address with "/vaults/" in it asks for something inside one
    // vault, such as its items.
    const bool listing = rq.method == "GET" && rq.url.find("/vaults") != std::string::npos &&
                         rq.url.find("/vaults/") == std::string::npos;
    // The answer is fetched first and held back while the rotation runs, so the client receives
    // version 1 after it has moved to version 2 itself.
    auto answer = co_await runtime::curlFetch(std::move(rq));
    if (listing && rotateInside) {
      // Cleared before the rotation, since requests made inside it pass through this same function
      // and a listing among them would start another rotation.
      rotateInside = false;
      co_await self->rotateVault(vault);
    }
    co_return answer;
  };
  // No background polling: a poll's listing would take the rotation the test means for its own.
  Person owner{uniqueEmail("stale"), makeClient(std::make_shared<MemoryStore>(), fetch, 3600 * 1000)};
  self = owner.client;
  signUp(*owner.client, owner.email, "business");
  auto member = join(owner, "reader");
  vault = grantOnlyTo(owner, "Rotated", member.client->accountId());
  const auto itemId = save(*owner.client, vault, "Kept readable");

  rotateInside = true;
  run(owner.client->loadVaults());
  EXPECT_EQ(owner.client->vaults().at(vault).keyVersion, 2);
  // Reads the vault again after the outdated listing was handled. If that had put the old key
  // back, items stored at version 2 could not be opened here.
  run(owner.client->syncVault(vault, true));
  ASSERT_TRUE(owner.client->items().count(itemId));
  EXPECT_EQ(owner.client->items().at(itemId).item["title"], "Kept readable");
}

TEST_F(OrgServiceTest, SuspendingAMemberRotatesTheirVaults) {
  auto owner = founder();
  auto member = join(owner, "suspended");
  const auto shared = vaultNamed(*owner.client, "Shared");
  run(member.client->loadVaults());
  ASSERT_TRUE(member.client->vaults().count(shared));
  run(owner.client->suspendMember(member.client->accountId()));
  // Suspending covers vaults the member reached through the team, not just those granted by name,
  // and the rotation is finished when the call returns.
  EXPECT_EQ(owner.client->vaults().at(shared).keyVersion, 2);
  EXPECT_EQ(memberRecord(owner, member.email)["status"], "suspended");
  // Asks the service who holds the key now, so the result doesn't depend on what the owner's
  // client remembers.
  Json holders = run(owner.client->api().vaultMembers(shared));
  for (const auto& m : holders["members"]) EXPECT_NE(m["accountId"], member.client->accountId());
}

TEST_F(OrgServiceTest, SavedPoliciesReachAMembersClient) {
  auto owner = founder();
  auto member = join(owner, "policy");
  EXPECT_EQ(member.client->policies()["autoLockMin"], 10);
  Json saved = {{"autoLockMin", 5}, {"genLength", 32}, {"clipboardClearSec", 0}, {"allowExport", false}};
  run(owner.client->savePolicies(saved));
  EXPECT_EQ(owner.client->policies()["autoLockMin"], 5);
  run(member.client->loadAll());
  Json effective = member.client->policies();
  EXPECT_EQ(effective["autoLockMin"], 5);
  EXPECT_EQ(effective["genLength"], 32);
  EXPECT_EQ(effective["clipboardClearSec"], 0);
  EXPECT_EQ(effective["allowExport"], false);
  EXPECT_EQ(effective["allowPasskeyUnlock"], true);  // never saved: the default
  // The tool settings belong to the process and both clients share them, so these lines show the
  // value in force and not which client applied it.
  EXPECT_EQ(items::genLength(), 32);
  EXPECT_EQ(items::clipboardClearSec(), 0);
}

TEST_F(OrgServiceTest, TravelModeTakesUnsafeVaultsOffTheDeviceAndBringsThemBack) {
  auto owner = founder();
  auto member = join(owner, "traveller");
  const auto shared = vaultNamed(*owner.client, "Shared");
  const auto sharedItem = save(*owner.client, shared, "Office door");
  const auto trip = grantOnlyTo(owner, "Trip", member.client->accountId());
  // Only travelSafe is set in the changes. The vault has to be marked before travel begins, since
  // that mark decides which vaults stay on the device.
  run(owner.client->updateVault(trip, VaultChanges{.travelSafe = true}));
  const auto tripItem = save(*owner.client, trip, "Hotel");
  run(member.client->loadVaults());
  ASSERT_TRUE(member.client->vaults().count(shared));

  // Both the vault and its decrypted items must go: an item left behind would still be readable on
  // the device.
  run(member.client->setTravel(true));
  EXPECT_FALSE(member.client->vaults().count(shared));
  EXPECT_FALSE(member.client->items().count(sharedItem));
  EXPECT_TRUE(member.client->vaults().count(trip));
  EXPECT_EQ(member.client->items().at(tripItem).item["title"], "Hotel");

  // The vault and its items are back when the call returns, without a separate load by the test.
  run(member.client->setTravel(false));
  ASSERT_TRUE(member.client->vaults().count(shared));
  EXPECT_EQ(member.client->items().at(sharedItem).item["title"], "Office door");

  // Turned on by an administrator, it reaches the member's next vault list load.
  run(owner.client->setMemberTravel(member.client->accountId(), true));
  run(member.client->loadVaults());
  EXPECT_FALSE(member.client->vaults().count(shared));
  EXPECT_FALSE(member.client->items().count(sharedItem));
  run(owner.client->setMemberTravel(member.client->accountId(), false));
  run(member.client->loadVaults());
  EXPECT_EQ(member.client->items().at(sharedItem).item["title"], "Office door");
}

}  // namespace
}  // namespace zqr::client::testing
