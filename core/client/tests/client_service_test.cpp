// VaultClient against the real reference service on loopback.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "api/api_error.hpp"
#include "items/generator.hpp"
#include "client/tests/client_fixture.hpp"

namespace zqr::client::testing {
namespace {

using ClientServiceTest = ClientFixture;

// An unknown device's sign-in ends as a thrown NeedsDeviceCode rather than a result. The exception
// carries what is needed to go on: finish(code) completes the sign-in on the client that threw it,
// so no second signIn call is made here.
TEST_F(ClientServiceTest, SignUpThenASecondDeviceConfirmsWithTheMailedCode) {
  const auto email = uniqueEmail("ada");
  auto first = makeClient();
  auto key = signUp(*first, email);
  EXPECT_EQ(key.view().substr(0, 4), "ZQ1-");
  ASSERT_TRUE(first->unlocked());
  ASSERT_NE(first->primaryVault(), nullptr);
  EXPECT_EQ(first->primaryVault()->name, "Private");
  EXPECT_EQ(first->primaryVault()->description, "Only you can see this vault.");
  auto remembered = first->accounts();
  ASSERT_EQ(remembered.size(), 1u);
  EXPECT_EQ(remembered[0].accountKey.view(), key.view());

  auto store = std::make_shared<MemoryStore>();
  auto second = makeClient(store);
  SignInInput in;
  // The address is padded on purpose. pending.email and the remembered account are later compared
  // with the bare address, so the client has to trim it before using or storing it.
  in.email = "  " + email + " ";
  in.password = SecretString(kPassword);
  in.accountKey = key;
  try {
    run(second->signIn(std::move(in)));
    // FAIL() returns from the test body, so the checks after the handler run only when signIn
    // really threw.
    FAIL() << "expected NeedsDeviceCode";
  } catch (NeedsDeviceCode& pending) {
    EXPECT_STREQ(pending.what(), "Enter the code we emailed you.");
    EXPECT_EQ(pending.email, email);
    EXPECT_FALSE(pending.maskedEmail.empty());
    // The masked form is for display: it must say something, yet not spell out the whole address.
    EXPECT_NE(pending.maskedEmail, email);
    EXPECT_FALSE(second->unlocked());
    // A wrong code is the service's refusal; the same demand can be finished again.
    EXPECT_THROW(run(pending.finish("000000") ), api::ApiError);
    // finish has to be called inside the handler, because `pending` refers to the exception
    // object, which is gone once the handler ends.
    run(pending.finish(service->latestCode(email)));
  }
  EXPECT_TRUE(second->unlocked());
  EXPECT_EQ(second->accountId(), first->accountId());
  ASSERT_NE(second->primaryVault(), nullptr);
  EXPECT_EQ(second->primaryVault()->id, first->primaryVault()->id);
  ASSERT_EQ(second->accounts().size(), 1u);
  EXPECT_EQ(second->accounts()[0].email, email);
}

// "Send a new code": the service mails another code for the same confirmation, which replaces the
// first one.
TEST_F(ClientServiceTest, ANewDeviceAsksForANewCodeAndOnlyTheNewOneWorks) {
  const auto email = uniqueEmail("resend");
  auto first = makeClient();
  auto key = signUp(*first, email);
  auto second = makeClient();
  SignInInput in;
  in.email = email;
  in.password = SecretString(kPassword);
  in.accountKey = key;
  try {
    run(second->signIn(std::move(in)));
    FAIL() << "expected NeedsDeviceCode";
  } catch (NeedsDeviceCode& pending) {
    // resend can be empty, so it is checked before the call below.
    ASSERT_TRUE(pending.resend);
    // The second argument is the number of codes already mailed to this address. One (sign-up)
    // precedes the first device code, two precede the resent one, so a code from an earlier step
    // is not picked up by mistake.
    const std::string firstCode = service->latestCode(email, 1);  // after the sign-up's own code
    run(pending.resend());
    const std::string secondCode = service->latestCode(email, 2);
    // Two codes can happen to be equal, and then the first would rightly be accepted. The refusal
    // is checked only when they differ.
    if (firstCode != secondCode) {
      EXPECT_THROW(run(pending.finish(firstCode)), api::ApiError);
    }
    run(pending.finish(secondCode));
  }
  EXPECT_TRUE(second->unlocked());
}

// The newest invitation link mailed to `email`, as the person finds it in their mailbox.
std::string mailedInvitationToken(const zqr::testing::ServiceProcess& service, const std::string& email) {
  // Stays empty when no mail matches; the caller asserts on that before using the token.
  std::string token;
  for (const auto& entry : std::filesystem::directory_iterator(service.outbox())) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    // The match object keeps iterators into the searched text, so the text needs a named string
    // that outlives the search. std::regex_search does not accept a temporary string together with
    // std::smatch.
    const std::string mail = text.str();
    // Both conditions must hold, because the outbox also has mails to other people and mails
    // without a link. Group 1 stops at the first character outside the listed set, so whatever
    // follows the token in the mail is left out.
    if (mail.find("To: " + email) != std::string::npos &&
        std::regex_search(mail, m, std::regex("invite=([A-Za-z0-9_-]{16,64})")))
      token = m[1];
  }
  return token;
}

TEST_F(ClientServiceTest, SignUpMailsTheCodeTheBannerPromisesUnlessTheInvitationMailProvedTheAddress) {
  const auto email = uniqueEmail("new");
  auto first = makeClient();
  // The business sign-up gives this account an organisation, which it needs to invite someone
  // further down.
  signUp(*first, email, "business");
  EXPECT_EQ(first->me()["account"]["emailVerified"], false);
  // The code is in the mailbox without asking for a new one.
  run(first->verifyEmail(service->latestCode(email)));
  EXPECT_EQ(first->me()["account"]["emailVerified"], true);

  // Joining through the link in the invitation mail needs no code.
  const auto invited = uniqueEmail("invited");
  run(first->invite(invited, "member"));
  // The token is read from the mail, as the invited person would get it. Being able to present it
  // is what proves the address.
  const std::string token = mailedInvitationToken(*service, invited);
  ASSERT_FALSE(token.empty());
  auto joined = makeClient();
  SignUpInput in;
  in.name = "Invited Person";
  in.email = invited;
  in.password = SecretString(kPassword);
  in.inviteToken = token;
  run(joined->signUp(std::move(in)));
  // A proven address and membership are separate states: the account is verified at once while its
  // membership is still pending.
  EXPECT_EQ(joined->memberStatus(), "pending");
  EXPECT_EQ(joined->me()["account"]["emailVerified"], true);
  // Counting the mails shows that no code was sent needlessly; the emailVerified flag alone would
  // not reveal that.
  EXPECT_EQ(service->mailsTo(invited), 1u) << "only the invitation was mailed";
}

TEST_F(ClientServiceTest, WrongPasswordIsTheServicesRefusal) {
  const auto email = uniqueEmail("grace");
  auto c = makeClient();
  auto key = signUp(*c, email);
  run(c->lock());
  // This client is also a new device, yet the wrong password gives a plain 401 refusal and no
  // demand for a device code.
  auto again = makeClient();
  SignInInput in;
  in.email = email;
  in.password = SecretString("not the password");
  in.accountKey = key;
  try {
    run(again->signIn(std::move(in)));
    FAIL() << "expected a refusal";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status, 401);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_FALSE(again->unlocked());
}

TEST_F(ClientServiceTest, BadDeviceMakesADeviceForThatAddressOnce) {
  const auto email = uniqueEmail("barbara");
  auto first = makeClient();
  auto key = signUp(*first, email);
  // The id is copied out as a string, since it is planted in another client's store below.
  std::string knownId = first->device().id;

  // Another installation claims the first device's id with its own secret.
  auto store = std::make_shared<MemoryStore>();
  Json impostor = {{"id", knownId}, {"secret", crypto::randomToken(32)}, {"name", "Other"}};
  // The identity must be in the store before the client is made, so that the client takes it up
  // instead of creating its own. The assertion on device().id confirms that it did.
  store->set("zqr.device", impostor.dump());
  auto second = makeClient(store);
  ASSERT_EQ(second->device().id, knownId);
  signInNewDevice(*second, email, key);
  EXPECT_TRUE(second->unlocked());

  // The replacement device is kept under a key that includes the address, beside the general
  // "zqr.device" entry. That is why useDeviceFor gives the new id for this address and still gives
  // the general one for any other.
  auto own = store->get("zqr.device:" + email);
  ASSERT_TRUE(own.has_value());
  auto ownId = Json::parse(*own)["id"].get<std::string>();
  EXPECT_NE(ownId, knownId);
  EXPECT_EQ(second->useDeviceFor(email).id, ownId);
  EXPECT_EQ(second->useDeviceFor("someone-else@example.com").id, knownId);
}

TEST_F(ClientServiceTest, UnlockWithTheRememberedAccountAndLockWipesEverything) {
  const auto email = uniqueEmail("hedy");
  auto store = std::make_shared<MemoryStore>();
  auto c = makeClient(store);
  signUp(*c, email);
  auto saved = run(c->saveItem(c->primaryVault()->id, login("Mail", "pw-1")));
  int notified = 0;
  // The callback holds `notified` by reference, and `notified` is destroyed before `c`.
  // Unsubscribing further down ends that link while both still exist.
  auto unsubscribe = c->subscribe([&] { ++notified; });
  run(c->lock());
  EXPECT_FALSE(c->unlocked());
  EXPECT_TRUE(c->vaults().empty());
  EXPECT_TRUE(c->items().empty());
  EXPECT_TRUE(c->me().is_null());
  EXPECT_FALSE(c->api().session.has_value());
  // At least one notification is required, not exactly one, so lock may announce its changes in
  // several steps.
  EXPECT_GE(notified, 1);
  unsubscribe();

  // A fresh client on the same device: the remembered account needs only the password.
  auto next = makeClient(store);
  auto accounts = next->accounts();
  ASSERT_EQ(accounts.size(), 1u);
  // The remembered account supplies the address and the account key, so no device code or typed
  // key is involved, unlike signIn on a new device.
  run(next->unlock(accounts[0], SecretString(kPassword)));
  ASSERT_TRUE(next->unlocked());
  // The item was saved by the earlier client and wiped by its lock, so finding it here shows that
  // it was loaded and decrypted again.
  ASSERT_EQ(next->items().count(saved.item["id"].get<std::string>()), 1u);
  EXPECT_EQ(next->items().at(saved.item["id"].get<std::string>()).item["fields"]["password"], "pw-1");
}

TEST_F(ClientServiceTest, TwoDevicesSeeEachOthersWritesThroughPolling) {
  const auto email = uniqueEmail("katherine");
  auto a = makeClient();
  auto key = signUp(*a, email);
  auto b = makeClient();
  signInNewDevice(*b, email, key);
  const auto vaultId = a->primaryVault()->id;

  auto saved = run(a->saveItem(vaultId, login("Bank", "first")));
  const auto id = saved.item["id"].get<std::string>();
  // Nothing here asks b to load: waitFor gives the background polling time to run until the item
  // arrives or the wait gives up.
  ASSERT_TRUE(waitFor([&] { return b->items().count(id) == 1; })) << "b never saw a's new item";
  EXPECT_EQ(b->items().at(id).item["title"], "Bank");

  // This is a copy of b's own entry, so it keeps the item's id and the save becomes a new revision
  // of the same item instead of a second item.
  auto edited = b->items().at(id).item;
  edited["title"] = "Bank (joint)";
  run(b->saveItem(vaultId, edited));
  // at(id) throws for an unknown id; that is fine here because a made the item and still holds it.
  ASSERT_TRUE(waitFor([&] { return a->items().at(id).item["title"] == "Bank (joint)"; }));

  run(b->deleteItem(id));
  ASSERT_TRUE(waitFor([&] { return a->items().count(id) == 0; }));
}

TEST_F(ClientServiceTest, AnOutdatedSaveRaisesConflictWithTheNewerEntry) {
  const auto email = uniqueEmail("margaret");
  auto a = makeClient();
  auto key = signUp(*a, email);
  const auto vaultId = a->primaryVault()->id;
  auto base = run(a->saveItem(vaultId, login("Router", "one")));
  const auto id = base.item["id"].get<std::string>();

  auto first = base.item;
  first["title"] = "Router (first)";
  // No base revision is passed, so this save is not checked for a conflict. It plays the part of
  // the other device and moves the item past base.revision.
  auto newer = run(a->saveItem(vaultId, first));
  EXPECT_GT(newer.revision, base.revision);

  auto late = base.item;
  late["title"] = "Router (late)";
  try {
    // The third argument is the revision the edit started from. It is behind newer.revision by
    // now, so the save must be refused, and the error must bring the current entry along for a
    // merge.
    run(a->saveItem(vaultId, late, base.revision));
    FAIL() << "expected ConflictError";
  } catch (const ConflictError& e) {
    EXPECT_STREQ(e.what(), "This item changed on another device.");
    EXPECT_EQ(e.current.revision, newer.revision);
    EXPECT_EQ(e.current.item["title"], "Router (first)");
  }
  // The refused edit must not leak into the local copy either.
  EXPECT_EQ(a->items().at(id).item["title"], "Router (first)");

  // Saving again on the newest revision goes through.
  auto merged = run(a->saveItem(vaultId, late, newer.revision));
  // The late text is stored as given: a matching base revision allows the save, and merging is
  // left to the caller.
  EXPECT_EQ(merged.item["title"], "Router (late)");
}

TEST_F(ClientServiceTest, PollsAskOnlyFromTheCursorAndStayQuietWhenNothingChanged) {
  // The log is shared between the test and the fetch function, so it stays valid for as long as
  // the client holds that function.
  auto log = std::make_shared<std::vector<std::string>>();
  runtime::FetchFn observe = [log](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    // The request is logged before it is moved into curlFetch; afterwards its method and url could
    // no longer be relied on.
    log->push_back(rq.method + " " + rq.url);
    co_return co_await runtime::curlFetch(std::move(rq));
  };
  const auto email = uniqueEmail("radia");
  // No background polling: every load below is one this test makes.
  auto a = makeClient(std::make_shared<MemoryStore>(), observe, 3600 * 1000);
  signUp(*a, email);
  const auto vaultId = a->primaryVault()->id;
  run(a->saveItem(vaultId, login("One", "1")));
  run(a->saveItem(vaultId, login("Two", "2")));
  run(a->loadVaults());
  // The vault's revision serves as the cursor. It is read after a load, so it covers both saves
  // above, hence at least 2.
  const auto cursor = a->vaults().at(vaultId).revision;
  EXPECT_GE(cursor, 2);

  auto itemRequests = [&] {
    std::vector<std::string> out;
    for (const auto& l : *log)
      if (l.find("/items?since=") != std::string::npos) out.push_back(l);
    return out;
  };
  // Nothing changed: a poll is one vault-list request and no notification.
  auto before = itemRequests().size();
  // version() stands in for notifications: an unchanged number means that the poll published
  // nothing.
  auto version = a->version();
  run(a->loadVaults());
  EXPECT_EQ(itemRequests().size(), before);
  EXPECT_EQ(a->version(), version);

  // Another device writes; the next load asks for items since our cursor only.
  auto other = makeClient();
  auto key = a->accountKey();
  ASSERT_TRUE(key.has_value());
  signInNewDevice(*other, email, *key);
  run(other->saveItem(vaultId, login("Three", "3")));
  run(a->loadVaults());
  auto requests = itemRequests();
  ASSERT_GT(requests.size(), before);
  // The newest item request must carry the cursor taken before the other device wrote. With a
  // cursor of 2, for instance, the url contains "since=2", not a request from the start.
  EXPECT_NE(requests.back().find("since=" + std::to_string(cursor)), std::string::npos) << requests.back();
  // The answer holds just what is newer than the cursor, so a count of 3 shows that it was added
  // to the two items already held and did not replace them.
  EXPECT_EQ(a->items().size(), 3u);
}

// A vault listing read before this client made a vault, and answered after, does not know the
// vault yet: it must not drop the vault or its items until a later listing leaves it out.
TEST_F(ClientServiceTest, AListingFromBeforeAVaultWasMadeKeepsTheVault) {
  // Declared before the fetch function, which captures it by reference, and assigned once the
  // client exists. The function uses it only after makeInside is set, so it is not empty by then.
  std::shared_ptr<VaultClient> self;
  std::string fresh, itemId;
  bool makeInside = false;
  runtime::FetchFn fetch = [&](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    // Matches the vault list alone: requests below a single vault contain "/vaults/" and are left
    // out. This is worked out first because the request is moved away on the next statement.
    const bool listing = rq.method == "GET" && rq.url.find("/vaults") != std::string::npos &&
                         rq.url.find("/vaults/") == std::string::npos;
    // The real answer is fetched first and held back while the vault is made, which gives exactly
    // the stale listing this test needs.
    auto answer = co_await runtime::curlFetch(std::move(rq));
    if (listing && makeInside) {
      // Cleared before the nested calls, because they go through this same function. A listing
      // among them would otherwise start another round and make a second vault.
      makeInside = false;
      fresh = co_await self->createVault("Made meanwhile", "");
      Json item = login("Inside", "1");
      // The id is copied out before the item is moved into saveItem.
      itemId = item["id"].get<std::string>();
      co_await self->saveItem(fresh, std::move(item));
    }
    co_return answer;
  };
  // No background polling: the only listing is the one below.
  self = makeClient(std::make_shared<MemoryStore>(), fetch, 3600 * 1000);
  const auto email = uniqueEmail("maker");
  signUp(*self, email);

  makeInside = true;
  // This one call covers the whole race: the listing goes out, the vault and its item are made,
  // and then the old listing is applied.
  run(self->loadVaults());
  ASSERT_FALSE(fresh.empty());
  ASSERT_TRUE(self->vaults().count(fresh));
  EXPECT_TRUE(self->items().count(itemId));

  // The next listing knows the vault; once the service has deleted it, a listing drops it.
  run(self->loadVaults());
  EXPECT_TRUE(self->vaults().count(fresh));
  auto other = makeClient();
  signInNewDevice(*other, email, *self->accountKey());
  run(other->deleteVault(fresh));
  run(self->loadVaults());
  // This listing was requested after the vault was known to the service, so its absence now means
  // deletion, and its items go with it.
  EXPECT_FALSE(self->vaults().count(fresh));
  EXPECT_FALSE(self->items().count(itemId));
}

TEST_F(ClientServiceTest, AttachmentsTravelEncryptedAndFollowMovesAndCopies) {
  const auto email = uniqueEmail("frances");
  auto c = makeClient();
  signUp(*c, email);
  const auto privateId = c->primaryVault()->id;
  auto otherId = run(c->createVault("Work", "Work things"));

  auto item = login("Server", "pw");
  const auto itemId = item["id"].get<std::string>();
  std::string bytes(70000, 'x');
  // A zero byte in the middle shows that the content is handled by length. Code that treated it as
  // a C string would stop after 12345 of the 70000 bytes.
  bytes[12345] = '\0';
  auto file = run(c->uploadAttachment(privateId, itemId, FileUpload{"notes.bin", "", bytes}));
  // The recorded size is that of the plain content, not of its encrypted form. The empty type
  // given above becomes the general binary type.
  EXPECT_EQ(file["size"], 70000);
  EXPECT_EQ(file["type"], "application/octet-stream");
  // Uploading returns a record with the file's id and key; the item refers to the file only once
  // that record is in its "files" and the item is saved.
  item["files"] = Json::array({file});
  run(c->saveItem(privateId, item));
  auto back = run(c->downloadAttachment(file));
  EXPECT_EQ(std::string(back.begin(), back.end()), bytes);

  auto copied = run(c->moveItem(itemId, otherId, /*copy=*/true));
  ASSERT_EQ(copied.item["files"].size(), 1u);
  // A copy gets its own stored file under its own key, so the two items do not depend on each
  // other's attachment.
  EXPECT_NE(copied.item["files"][0]["id"], file["id"]);
  EXPECT_NE(copied.item["files"][0]["key"], file["key"]);
  auto copyBytes = run(c->downloadAttachment(copied.item["files"][0]));
  EXPECT_EQ(std::string(copyBytes.begin(), copyBytes.end()), bytes);
  EXPECT_EQ(c->items().count(itemId), 1u);  // a copy leaves the source

  auto moved = run(c->moveItem(itemId, otherId, /*copy=*/false));
  // Moving makes a new item in the target vault and removes the old one, so callers must go on
  // with the returned entry and not with the old id. The attachment, in contrast, keeps its id.
  EXPECT_NE(moved.item["id"], itemId);
  EXPECT_EQ(moved.vaultId, otherId);
  EXPECT_EQ(moved.item["files"][0]["id"], file["id"]);
  EXPECT_EQ(c->items().count(itemId), 0u);
  auto movedBytes = run(c->downloadAttachment(moved.item["files"][0]));
  EXPECT_EQ(std::string(movedBytes.begin(), movedBytes.end()), bytes);

  run(c->deleteAttachment(file["id"].get<std::string>()));
  // The local record still has the key, but the service no longer has the content, so the download
  // is refused.
  EXPECT_THROW(run(c->downloadAttachment(file)), api::ApiError);
}

TEST_F(ClientServiceTest, VersionsListEveryRevisionDecrypted) {
  const auto email = uniqueEmail("mary");
  auto c = makeClient();
  signUp(*c, email);
  const auto vaultId = c->primaryVault()->id;
  auto item = login("Shop", "a");
  auto v1 = run(c->saveItem(vaultId, item));
  // withPasswordHistory gets the previous item and the edited one and returns the item to save.
  // The lambda is called on the spot to build the edit from a copy, so v1.item keeps password "a".
  item = c->withPasswordHistory(&v1.item, [&] {
    auto next = v1.item;
    next["fields"]["password"] = "b";
    return next;
  }());
  run(c->saveItem(vaultId, item));
  auto versions = run(c->itemVersions(item["id"].get<std::string>()));
  ASSERT_GE(versions.size(), 2u);
  // Collected into a set because the order of the versions is not part of what is checked.
  std::set<std::string> passwords;
  for (const auto& v : versions) passwords.insert(v.item["fields"]["password"].get<std::string>());
  EXPECT_TRUE(passwords.count("a") && passwords.count("b"));
  // An id this client does not hold gives an empty list, not an error.
  EXPECT_TRUE(run(c->itemVersions("not-held")).empty());
}

TEST_F(ClientServiceTest, PreferencesRoundTripEncrypted) {
  const auto email = uniqueEmail("ida");
  auto store = std::make_shared<MemoryStore>();
  auto c = makeClient(store);
  signUp(*c, email);
  Json prefs = c->prefs();
  // A collection is stored as a list of vault ids. It is saved before it is made active below, so
  // that "c1" exists when it is chosen.
  prefs["collections"] = Json::array({{{"id", "c1"}, {"name", "Home"}, {"vaults", Json::array({c->primaryVault()->id})}}});
  prefs["avatar"] = {{"glyph", "star"}, {"color", "#112233"}};
  run(c->savePrefs(prefs));
  run(c->setActiveCollection(std::string("c1")));
  EXPECT_TRUE(c->inCollection(c->primaryVault()->id));
  EXPECT_FALSE(c->inCollection("elsewhere"));
  // The avatar is also copied to the remembered account on this device, where it can be read while
  // the client is locked.
  EXPECT_EQ(store->get("zqr.accounts").value_or("").find("star") != std::string::npos, true);

  run(c->lock());
  auto next = makeClient(store);
  run(next->unlock(next->accounts()[0], SecretString(kPassword)));
  // The choice of collection is itself a preference, so it returns with the others after unlocking
  // on a fresh client.
  EXPECT_EQ(next->prefs()["activeCollection"], "c1");
  EXPECT_EQ(next->prefs()["avatar"]["glyph"], "star");
  ASSERT_TRUE(next->activeCollection().has_value());
  EXPECT_EQ(next->visibleVaults().size(), 1u);
}

TEST_F(ClientServiceTest, TemplatesAreKeptInTheEncryptedPreferences) {
  const auto email = uniqueEmail("tess");
  auto store = std::make_shared<MemoryStore>();
  auto c = makeClient(store);
  signUp(*c, email);
  Json gym = run(c->saveTemplate(
      {{"name", "  Gym  "}, {"color", "#7C3AED"}, {"glyph", "heart"},
       {"fields", Json::array({{{"label", "Locker"}, {"type", "text"}}, {{"label", " "}, {"type", "text"}}})}}));
  ASSERT_TRUE(gym["id"].is_string());
  // Saving tidies the input: the name loses its outer spaces, and the field whose label is blank
  // is dropped, leaving one of two. The returned record, with its new id, is the one to keep
  // working with.
  EXPECT_EQ(gym["name"], "Gym");
  EXPECT_EQ(gym["fields"].size(), 1u);
  auto alarm = run(c->saveTemplate({{"name", "Alarm"}, {"fields", Json::array({{{"label", "Code"}, {"type", "concealed"}}})}}));

  // Another template may not take a name already used, in any letter case; the template itself may.
  try {
    run(c->saveTemplate({{"name", "GYM"}, {"fields", Json::array({{{"label", "x"}, {"type", "text"}}})}}));
    FAIL() << "a taken name was accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "You already have a template with this name.");
  }
  gym["fields"].push_back({{"label", "Member no."}, {"type", "text"}});
  // The record carries its id, so this replaces the stored template and its own name does not
  // count as taken.
  run(c->saveTemplate(gym));
  ASSERT_EQ(c->prefs()["templates"].size(), 2u);
  EXPECT_EQ(c->prefs()["templates"][0]["fields"].size(), 2u);  // replaced in place

  run(c->deleteTemplate(alarm["id"].get<std::string>()));
  run(c->lock());
  auto next = makeClient(store);
  run(next->unlock(next->accounts()[0], SecretString(kPassword)));
  ASSERT_EQ(next->prefs()["templates"].size(), 1u);
  // Compares the whole record, so the id and the field added later must also survive encryption,
  // locking and a fresh client.
  EXPECT_EQ(next->prefs()["templates"][0], gym);
}

TEST_F(ClientServiceTest, TheOrganisationsGeneratorAndClipboardPoliciesReachTheItemTools) {
  const auto email = uniqueEmail("gene");
  auto c = makeClient();
  auto key = signUp(*c, email, "business");
  // These functions take no client: the policy values are shared by the whole process. Each client
  // therefore has to set them when it opens and reset them when it locks.
  EXPECT_EQ(items::genLength(), 20);
  run(c->savePolicies(Json{{"genLength", 32}, {"clipboardClearSec", 0}}));
  EXPECT_EQ(items::genLength(), 32);
  EXPECT_EQ(items::generatePassword(items::defaultGeneratorOptions()).size(), 32u);
  // A clearing time of 0 means that the clipboard is not cleared, so there is no such notice to
  // add to a message.
  EXPECT_EQ(items::clearSuffix(), "");

  // The service keeps them: another device of the administrator reads them when it signs in.
  run(c->lock());
  // Back at the default before the other client signs in, so the 32 seen afterwards must come from
  // the service and not be left over from this client.
  EXPECT_EQ(items::genLength(), 20);
  auto other = makeClient();
  signInNewDevice(*other, email, key);
  EXPECT_EQ(items::genLength(), 32);
  EXPECT_EQ(items::clearSuffix(), "");

  // Locked, nothing is known about any organisation.
  run(other->lock());
  EXPECT_EQ(items::genLength(), 20);
}

// ---- Session renewal and loss, with short token lifetimes.

// Access tokens live 3 s: long enough that the renewed token cannot expire again while the three
// repeats run on a loaded machine, which would rightly cause a second renewal.
class ShortSessionTest : public ClientFixture {
 protected:
  std::vector<std::string> serviceArgs() override { return {"--access-ttl", "3", "--refresh-ttl", "60"}; }
};

TEST_F(ShortSessionTest, ConcurrentRequestsShareOneRenewalAfterExpiry) {
  const auto email = uniqueEmail("alan");
  auto c = makeClient();
  signUp(*c, email);
  int renewals = 0;
  // Set after sign-up, so only renewals from here on are counted.
  c->api().onRefresh = [&](const api::Session&) { ++renewals; };
  // 3.3 s is just past the 3 s access lifetime and far below the 60 s refresh lifetime: the token
  // has expired but can be renewed.
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  int done = 0, failed = 0;
  for (int i = 0; i < 3; ++i) {
    // All three calls are started before any is waited for, so they meet the expired token
    // together. Awaiting each in turn would not test the sharing.
    asio::co_spawn(io, c->devices(), [&](std::exception_ptr e, Json) { e ? ++failed : ++done; });
  }
  ASSERT_TRUE(waitFor([&] { return done + failed == 3; }));
  EXPECT_EQ(done, 3);
  EXPECT_EQ(renewals, 1);
}

class LostSessionTest : public ClientFixture {
 protected:
  std::vector<std::string> serviceArgs() override { return {"--access-ttl", "1", "--refresh-ttl", "1"}; }
};

TEST_F(LostSessionTest, AnUnrenewableSessionIsReportedOnce) {
  const auto email = uniqueEmail("edsger");
  auto c = makeClient();
  signUp(*c, email);
  int lost = 0;
  c->api().onSessionLost = [&] { ++lost; };
  // Longer than both 1 s lifetimes, so the access token has expired and the refresh token can no
  // longer replace it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  int finished = 0;
  for (int i = 0; i < 3; ++i) {
    // The calls are expected to fail, so the handler ignores the error and only counts that each
    // one ended.
    asio::co_spawn(io, c->activity(), [&](std::exception_ptr, Json) { ++finished; });
  }
  ASSERT_TRUE(waitFor([&] { return finished == 3; }));
  // Three failed calls, one report: the owner is told of the loss once, and the dead session is
  // dropped.
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(c->api().session.has_value());
}

}  // namespace
}  // namespace zqr::client::testing
