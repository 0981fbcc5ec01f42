// The offline replica against the real service: what a load leaves on the device (encrypted,
// owner-only), unlocking from it while the service is stopped, the refusals it never overrides,
// catching up when the service is back, and the cases that take it off the device.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "api/api_error.hpp"
#include "client/tests/client_fixture.hpp"
#include "runtime/tests/scripted_server.hpp"

namespace zqr::client::testing {
namespace {

// Runs clients over a FileStore in a temporary folder against a service that the tests stop and
// start. The usual path is to sign up on `store`, wait until the replica file holds what was
// saved, lock, and then open a new client on the same store, so that whatever it shows must come
// from the disk or from the service. `folder` and `store` are the shared state: what one client
// leaves there is what the next one finds. The wait has to come before the service is stopped,
// because a save can return before the replica is written. A second client on a store of its own
// plays the other device.
class OfflineTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    folder = zqr::testing::tempFolder("zqr-offline");
    store = std::make_shared<FileStore>(folder);
  }
  // The base fixture is torn down before the folder is removed. Passing an error_code makes a
  // failed removal go unnoticed instead of throwing out of the teardown.
  void TearDown() override {
    ClientFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Repeats the file name the store gives a replica. If that naming changes, this has to follow,
  // or the checks that a replica is gone would pass by looking at a path nobody writes.
  std::filesystem::path replicaPath(const std::string& accountId) const {
    return folder / ("replica-" + accountId + ".json");
  }
  // A file that does not exist yet gives an empty string, not an error, so this can be called
  // again and again inside waitFor while the replica is still to be written.
  std::string replicaText(const std::string& accountId) const {
    std::ifstream in(replicaPath(accountId), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Signs up on `store`, saves one login, and waits until the replica holds it.
  std::string accountWithItem(const std::string& email, const std::string& title, const std::string& password) {
    auto c = makeClient(store);
    signUp(*c, email);
    auto saved = run(c->saveItem(c->primaryVault()->id, login(title, password)));
    const std::string id = c->accountId();
    // The item id is what to look for, since ids stand readable in the replica while titles and
    // passwords do not. EXPECT is used because the ASSERT macros return without a value and so do
    // not compile in a function that returns a string.
    EXPECT_TRUE(waitFor([&] { return replicaText(id).find(saved.item["id"].get<std::string>()) != std::string::npos; }))
        << "the saved item never reached the replica";
    run(c->lock());
    return id;
  }
  // A new client carries nothing over in memory, so what it shows after the unlock was read from
  // `store` or fetched. It takes the first account, which suits tests that keep one account on the
  // store; with none, `at` throws.
  std::shared_ptr<VaultClient> unlockFresh(const std::string& password) {
    auto c = makeClient(store);
    run(c->unlock(c->accounts().at(0), SecretString(password)));
    return c;
  }

  std::filesystem::path folder;
  std::shared_ptr<FileStore> store;
};

TEST_F(OfflineTest, AStoppedServiceLeavesTheVaultReadableAndItIsCaughtUpWhenBack) {
  const auto accountId = accountWithItem(uniqueEmail("olive"), "Harbour Bank", "tide-4711-secret");

  // The replica is the service's ciphertext: owner-only and without a title or password in it.
  struct stat st {};
  ASSERT_EQ(::stat(replicaPath(accountId).c_str(), &st), 0);
  // The mask drops the file type bits that stat also reports: a regular file with mode 0100600
  // leaves 0600. Any group or other permission bit would make the comparison fail.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = replicaText(accountId);
  for (const char* plain : {"Harbour Bank", "tide-4711-secret", "Private", kPassword}) {
    EXPECT_EQ(text.find(plain), std::string::npos) << plain << " is readable in the replica";
  }
  // The first line of the file is a JSON document of its own, so parsing stops at the first
  // newline. With no newline, find returns npos and substr takes the whole text.
  Json parsed = Json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(parsed["format"], 1);
  EXPECT_EQ(parsed["accountId"], accountId);

  service->stop();
  // A wrong password opens nothing, offline as online.
  auto refused = makeClient(store);
  // Caught by hand because the code matters, not just that something was thrown: bad_credentials
  // shows that the password was checked against the replica, where a missing replica would give
  // "network".
  try {
    run(refused->unlock(refused->accounts().at(0), SecretString("not the password")));
    ADD_FAILURE() << "a wrong password opened the replica";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.code, "bad_credentials");
  }
  EXPECT_FALSE(refused->unlocked());

  auto c = unlockFresh(kPassword);
  EXPECT_TRUE(c->offline());
  EXPECT_GT(c->lastSync(), 0);
  ASSERT_EQ(c->items().size(), 1u);
  EXPECT_EQ(c->items().begin()->second.item["fields"]["password"], "tide-4711-secret");
  // The vault's name was among the strings that must not be readable in the file, so finding it
  // here shows that it was stored encrypted and opened by the unlock.
  EXPECT_EQ(c->primaryVault()->name, "Private");
  // What only the service can do says it needs the connection.
  for (auto attempt : {std::function<void()>([&] { run(c->devices()); }),
                       std::function<void()>([&] { run(c->createShareLink(c->items().begin()->first, {})); })}) {
    try {
      attempt();
      ADD_FAILURE() << "an operation that needs the service ran offline";
    } catch (const api::ApiError& e) {
      EXPECT_EQ(e.code, "offline");
      EXPECT_STREQ(e.what(), api::kOfflineMessage);
    }
  }

  service->start();
  // Both conditions are needed: leaving offline mode alone would not show that there is a session,
  // which the activity request below depends on. Nothing in the test asks for the sign-in; the
  // client has to notice the service by itself.
  ASSERT_TRUE(waitFor([&] { return !c->offline() && c->api().session.has_value(); }, 15000))
      << "the client did not sign in again when the service came back";
  run(c->activity());  // a real session
  EXPECT_EQ(c->items().size(), 1u);

  // Locking wipes what the replica opened; the file stays, still encrypted.
  run(c->lock());
  EXPECT_TRUE(c->items().empty());
  EXPECT_TRUE(std::filesystem::exists(replicaPath(accountId)));
}

// Online too, an unlock on a device with the replica opens the replica's items while it signs
// in and asks the service only for what changed since the replica's cursor; once the password
// changed elsewhere the replica's keys are of no use and everything is fetched again.
TEST_F(OfflineTest, AnUnlockWithTheReplicaAsksOnlyForWhatChangedSinceItsCursor) {
  const std::string email = uniqueEmail("rhea");
  accountWithItem(email, "Harbour Bank", "tide-4711-secret");
  auto first = unlockFresh(kPassword);
  const std::string itemId = first->allItems().at(0)->item["id"].get<std::string>();
  run(first->lock());
  auto other = makeClient();
  // A throwaway client on `store` is enough to read the account key, which the store gives out
  // without an unlock. The new device needs it besides the password.
  signInNewDevice(*other, email, makeClient(store)->accounts().at(0).accountKey);
  auto held = other->items().at(itemId);
  // One existing item is changed and one is added while the first device is locked, so its replica
  // is behind in both ways. If the old title were kept beside the new one, the set of titles would
  // have three entries instead of two.
  held.item["title"] = "Harbour Bank (joint)";
  run(other->saveItem(held.vaultId, held.item));
  run(other->saveItem(held.vaultId, login("Ferry", "wave-2-secret")));

  auto log = std::make_shared<std::vector<std::string>>();
  runtime::FetchFn observe = [log](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    // The question mark picks out the listings, which carry a query, and leaves out writes to a
    // path ending in /items. The URL is read before the request is moved into the real fetch.
    if (rq.url.find("/items?") != std::string::npos) log->push_back(rq.url);
    co_return co_await runtime::curlFetch(std::move(rq));
  };
  auto titles = [](VaultClient& c) {
    std::set<std::string> out;
    for (const auto* entry : c.allItems()) out.insert(entry->item["title"].get<std::string>());
    return out;
  };
  const std::set<std::string> expected{"Harbour Bank (joint)", "Ferry"};
  // The first round unlocks with the replica's own password and must start from a later cursor
  // than 0. The second changes the password on the other device first, so the replica cannot be
  // opened and the first listing must say since=0. The order matters: after the change, the old
  // password would no longer serve for the first round.
  for (const auto& [password, whole] : {std::pair<std::string, bool>{kPassword, false}, {"a new master password", true}}) {
    SCOPED_TRACE(password);
    if (whole) run(other->changePassword(SecretString(kPassword), SecretString(password)));
    log->clear();
    auto c = makeClient(store, observe);
    run(c->unlock(c->accounts().at(0), SecretString(password)));
    EXPECT_FALSE(c->offline());
    EXPECT_EQ(titles(*c), expected);
    ASSERT_FALSE(log->empty());
    // Only the first listing tells where the client started, as later ones may already use a newer
    // cursor. The log is cleared in each round and checked for being empty before front() is
    // called, which is undefined on an empty vector.
    EXPECT_EQ(log->front().find("since=0&") != std::string::npos, whole) << log->front();
    run(c->lock());
  }
}

TEST_F(OfflineTest, TheServicesRefusalsAreNeverOverridden) {
  const auto accountId = accountWithItem(uniqueEmail("pavel"), "Mail", "letters-and-stamps");
  // The service is up: its refusal of a wrong password stands, however good the replica.
  auto c = makeClient(store);
  try {
    run(c->unlock(c->accounts().at(0), SecretString("wrong password")));
    ADD_FAILURE() << "a wrong password was accepted";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.code, "bad_credentials");
  }
  EXPECT_FALSE(c->unlocked());
  // Not being offline shows that the client did not turn to the replica after the refusal, and the
  // file check that a mistyped password does not cost the device its replica.
  EXPECT_FALSE(c->offline());
  EXPECT_TRUE(std::filesystem::exists(replicaPath(accountId)));
}

// What stands between the device and the service answers every request with one status, as a
// gateway does while the service is down for maintenance (503) or as the service itself refuses.
TEST_F(OfflineTest, AnUnavailableServiceOpensTheReplicaAndARefusalNeverDoes) {
  const auto accountId = accountWithItem(uniqueEmail("nadia"), "Gate code", "4-4-2-1-gate");
  struct Case {
    int status;
    const char* code;
    bool opens;
  };
  // The four answers differ in status and code, and 503 alone may open the replica. With 429, for
  // example, the unlock must throw rate_limited and leave the client locked, although the password
  // is right and the replica would open with it.
  for (const auto& tc : std::vector<Case>{{503, "unavailable", true},
                                          {401, "bad_credentials", false},
                                          {403, "account_suspended", false},
                                          {429, "rate_limited", false}}) {
    SCOPED_TRACE(tc.code);
    zqr::testing::ScriptedServer gateway;
    auto answer = [&tc](const httplib::Request&, httplib::Response& res) {
      res.status = tc.status;
      res.set_content(Json{{"code", tc.code}, {"detail", "No."}}.dump(), "application/json");
    };
    // The handlers are set before the server starts and match any path, so whichever request the
    // unlock sends first gets the scripted answer. They hold `tc` by reference, which lasts as
    // long as the gateway does within one round.
    gateway.http().Get(".*", answer);
    gateway.http().Post(".*", answer);
    ClientOptions opts;
    opts.apiBase = gateway.start() + "/api";
    opts.store = store;
    opts.kdf = kFastKdf;
    opts.pollMs = 3600 * 1000;  // the gateway's answers stay as they are: no reconnecting
    auto c = VaultClient::create(io.get_executor(), std::move(opts));
    clients.push_back(c);
    // Stays empty when the unlock does not throw, so one comparison covers both outcomes: "" for
    // the opened replica, the gateway's own code for a refusal.
    std::string refusedWith;
    try {
      run(c->unlock(c->accounts().at(0), SecretString(kPassword)));
    } catch (const api::ApiError& e) {
      refusedWith = e.code;
    }
    if (tc.opens) {
      EXPECT_EQ(refusedWith, "");
      EXPECT_TRUE(c->offline());
      ASSERT_EQ(c->items().size(), 1u);
      EXPECT_EQ(c->items().begin()->second.item["fields"]["password"], "4-4-2-1-gate");
      run(c->lock());
    } else {
      EXPECT_EQ(refusedWith, tc.code);
      EXPECT_FALSE(c->unlocked());
      EXPECT_FALSE(c->offline());
    }
    EXPECT_TRUE(std::filesystem::exists(replicaPath(accountId)));
  }
}

TEST_F(OfflineTest, ADeviceRemovedFromTheAccountLosesItsReplicaAtTheNextContact) {
  const auto email = uniqueEmail("quinn");
  auto c = makeClient(store);
  auto key = signUp(*c, email);
  const std::string accountId = c->accountId();
  const std::string deviceId = c->device().id;
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(replicaPath(accountId)); }));
  run(c->lock());
  auto other = makeClient();
  signInNewDevice(*other, email, key);
  run(other->removeDevice(deviceId));

  // Offline, the device still opens its replica; the service, once back, no longer knows it.
  service->stop();
  auto offline = unlockFresh(kPassword);
  ASSERT_TRUE(offline->offline());
  int lost = 0;
  // Set while the service is still stopped, so the loss of the session cannot happen before
  // someone is listening for it.
  offline->api().onSessionLost = [&] { ++lost; };
  service->start();
  ASSERT_TRUE(waitFor([&] { return lost > 0; }, 15000)) << "the removed device was not signed out";
  // Neither check waits again: once the callback has been seen, the client must already be locked
  // and the file deleted.
  EXPECT_FALSE(offline->unlocked());
  EXPECT_FALSE(std::filesystem::exists(replicaPath(accountId)));
}

// Returns the first match in the map's order, or nullptr. The pointer leads into the client's own
// items, so look it up again after anything that may change them, such as a sync, instead of
// keeping it.
const ItemEntry* titled(const VaultClient& c, const std::string& title) {
  for (const auto& [id, entry] : c.items())
    if (entry.item.value("title", "") == title) return &entry;
  return nullptr;
}

TEST_F(OfflineTest, OfflineEditsWaitAcrossALockAndLandMergedWithEditsMadeElsewhere) {
  const auto email = uniqueEmail("sami");
  auto c = makeClient(store);
  auto key = signUp(*c, email);
  const std::string accountId = c->accountId();
  const std::string vaultId = c->primaryVault()->id;
  auto saved = run(c->saveItem(vaultId, login("Router", "old-pass")));
  const std::string itemId = saved.item["id"];
  ASSERT_TRUE(waitFor([&] { return replicaText(accountId).find(itemId) != std::string::npos; }));
  run(c->lock());

  // Another device changes the password while this one is about to go offline.
  auto other = makeClient();
  signInNewDevice(*other, email, key);
  Json changed = other->items().at(itemId).item;
  changed["fields"]["password"] = "from-elsewhere";
  run(other->saveItem(vaultId, changed));

  service->stop();
  auto offline = unlockFresh(kPassword);
  ASSERT_TRUE(offline->offline());
  // This copy comes from the replica and still has the password "old-pass", while the service
  // already holds "from-elsewhere". The edit is therefore made on an outdated revision, which is
  // what forces a merge later.
  Json edit = offline->items().at(itemId).item;
  edit["title"] = "Router (attic)";
  run(offline->saveItem(vaultId, edit));
  auto note = run(offline->saveItem(vaultId, login("Offline note", "written-on-a-train")));
  Json trashed = note.item;
  trashed["trashed"] = 1700000000000;
  run(offline->saveItem(vaultId, trashed));  // joins the waiting create
  // Three saves leave two waiting changes: one for the router, and one for the note, whose
  // trashing was folded into its create.
  EXPECT_EQ(offline->pendingChanges(), 2u);
  EXPECT_NE(titled(*offline, "Router (attic)"), nullptr) << "an offline edit shows at once";
  run(offline->lock());

  // The waiting changes are on the device, encrypted, and come back with the next unlock.
  for (const char* plain : {"Router (attic)", "written-on-a-train", "Offline note"})
    EXPECT_EQ(replicaText(accountId).find(plain), std::string::npos) << plain;
  // A third client on the same store: the waiting changes can only have come from the disk, as the
  // one that made them is locked and the service is still stopped.
  auto again = unlockFresh(kPassword);
  ASSERT_TRUE(again->offline());
  EXPECT_EQ(again->pendingChanges(), 2u);
  ASSERT_NE(titled(*again, "Offline note"), nullptr);
  EXPECT_TRUE(titled(*again, "Offline note")->trashed);

  service->start();
  ASSERT_TRUE(waitFor([&] { return !again->offline() && again->pendingChanges() == 0; }, 15000))
      << "the waiting changes were not sent";
  // Both edits survive: the title from here, the password from the other device.
  ASSERT_TRUE(waitFor([&] {
    // Both entries are looked up anew on each try, since the other device's items change as it
    // syncs, and are tested for null before use. A plain overwrite from this device would bring
    // back "old-pass" and never meet the condition.
    auto router = titled(*other, "Router (attic)");
    auto sent = titled(*other, "Offline note");
    return router && router->item["fields"]["password"] == "from-elsewhere" && sent && sent->trashed;
  }, 15000)) << "the other device never saw the merged edit";
}

TEST_F(OfflineTest, PreferencesSavedOfflineWaitWithTheOtherWritesAndReachTheServiceWhenItIsBack) {
  const auto email = uniqueEmail("tomas");
  auto c = makeClient(store);
  auto key = signUp(*c, email);
  const std::string accountId = c->accountId();
  run(c->saveItem(c->primaryVault()->id, login("Bike lock", "wheel-7")));
  run(c->lock());

  service->stop();
  auto offline = unlockFresh(kPassword);
  ASSERT_TRUE(offline->offline());
  const Json fields = Json::array({{{"label", "Door code"}, {"type", "concealed"}}});
  run(offline->saveTemplate({{"name", "Shed draft"}, {"fields", fields}}));
  run(offline->saveTemplate({{"name", "Shed"}, {"fields", fields}}));
  EXPECT_EQ(offline->pendingChanges(), 1u) << "later preferences replace the waiting ones";
  EXPECT_EQ(offline->prefs()["templates"].size(), 2u);
  // Saves a template and deletes it again by the id that the save returned. Both happen offline,
  // so the two templates and the single waiting change found after the next unlock show that the
  // deletion was kept too.
  run(offline->deleteTemplate(run(offline->saveTemplate({{"name", "Gone"}, {"fields", fields}})).value("id", "")));
  run(offline->lock());
  for (const char* plain : {"Shed", "Door code"}) EXPECT_EQ(replicaText(accountId).find(plain), std::string::npos) << plain;

  // They come back with the next unlock, still offline, and are sent once the service answers.
  auto again = unlockFresh(kPassword);
  ASSERT_TRUE(again->offline());
  EXPECT_EQ(again->prefs()["templates"].size(), 2u);
  EXPECT_EQ(again->pendingChanges(), 1u);
  service->start();
  ASSERT_TRUE(waitFor([&] { return !again->offline() && again->pendingChanges() == 0; }, 15000))
      << "the waiting preferences were not sent";
  auto other = makeClient();
  signInNewDevice(*other, email, key);
  std::set<std::string> names;
  for (const auto& t : other->prefs()["templates"]) names.insert(t.value("name", ""));
  // Read on a device that was never offline, so the names come from the service. Comparing the
  // whole set also shows that "Gone" did not arrive.
  EXPECT_EQ(names, (std::set<std::string>{"Shed draft", "Shed"}));
}

TEST_F(OfflineTest, AnOfflineEditToAVaultWhoseKeyWasReplacedMeanwhileIsEncryptedAgainAndLands) {
  const auto email = uniqueEmail("vera");
  auto c = makeClient(store);
  auto key = signUp(*c, email, "business");
  const std::string accountId = c->accountId();
  std::string vaultId;
  // The business sign-up comes with a shared vault. It is found by its kind, and the assertion
  // below stops the test if there is none.
  for (const auto& [id, vault] : c->vaults())
    if (vault.kind == "shared") vaultId = id;
  ASSERT_FALSE(vaultId.empty());
  const std::string itemId = run(c->saveItem(vaultId, login("Cellar", "cold-stone-5"))).item["id"];
  ASSERT_TRUE(waitFor([&] { return replicaText(accountId).find(itemId) != std::string::npos; }));
  run(c->lock());
  auto other = makeClient();
  signInNewDevice(*other, email, key);
  run(other->rotateVault(vaultId));
  ASSERT_EQ(other->vaults().at(vaultId).keyVersion, 2);

  service->stop();
  auto offline = unlockFresh(kPassword);
  ASSERT_TRUE(offline->offline());
  // The replica was written before the rotation, so the offline edit is made under key version 1
  // while the service is already at 2. Sent as it stands it would be under a replaced key, hence
  // the need to encrypt it again.
  EXPECT_EQ(offline->vaults().at(vaultId).keyVersion, 1);
  Json edit = offline->items().at(itemId).item;
  edit["title"] = "Cellar (north)";
  run(offline->saveItem(vaultId, edit));
  service->start();
  ASSERT_TRUE(waitFor([&] { return !offline->offline() && offline->pendingChanges() == 0; }, 15000));
  ASSERT_TRUE(waitFor([&] {
    // Uses find because `at` would throw out of the wait if the item were missing at the moment of
    // a try. The other device holds the new key, so reading the title there shows that the edit
    // was encrypted with it.
    auto held = other->items().find(itemId);
    return held != other->items().end() && held->second.item["title"] == "Cellar (north)";
  }, 15000)) << "the edit never landed under the new key";
  EXPECT_EQ(offline->vaults().at(vaultId).keyVersion, 2);
}

TEST_F(OfflineTest, AnOrganisationThatTurnsOfflineUseOffDeletesTheReplicas) {
  auto admin = makeClient(store);
  signUp(*admin, uniqueEmail("tove"), "business");
  const std::string accountId = admin->accountId();
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(replicaPath(accountId)); }));

  Json policies = Json::object();
  policies["allowOffline"] = false;
  run(admin->savePolicies(policies));
  EXPECT_FALSE(std::filesystem::exists(replicaPath(accountId)));
  // A save and a full load are both occasions on which a replica would otherwise be written, so
  // they are tried after the policy is set and before the file is checked again.
  run(admin->saveItem(admin->primaryVault()->id, login("Payroll", "quarterly-77")));
  run(admin->loadVaults());
  EXPECT_FALSE(std::filesystem::exists(replicaPath(accountId))) << "a load wrote the replica again";
  run(admin->lock());

  // Without a replica there is nothing to fall back on: the transport's error stands.
  service->stop();
  auto c = makeClient(store);
  try {
    run(c->unlock(c->accounts().at(0), SecretString(kPassword)));
    ADD_FAILURE() << "unlocked without the service or a replica";
  } catch (const api::ApiError& e) {
    // The code is "network" and not "offline": the latter belongs to a client that was opened from
    // its replica, and this one never was.
    EXPECT_EQ(e.code, "network");
  }
  EXPECT_FALSE(c->unlocked());
}

TEST_F(OfflineTest, TravelModeTakesTheVaultsNotSafeForTravelOutOfTheReplica) {
  auto c = makeClient(store);
  signUp(*c, uniqueEmail("uma"), "business");
  const std::string accountId = c->accountId();
  const std::string privateId = c->primaryVault()->id;
  const std::string tripId = run(c->createVault("Trip", ""));
  VaultChanges safe;
  safe.travelSafe = true;
  run(c->updateVault(tripId, safe));
  auto replicaVaults = [&] {
    std::set<std::string> ids;
    const std::string text = replicaText(accountId);
    // Parsing without exceptions turns an absent or incomplete file into a discarded value, which
    // is not an object. The set is then empty and the wait below simply tries again.
    Json parsed = Json::parse(text.substr(0, text.find('\n')), nullptr, false);
    if (parsed.is_object())
      for (const auto& v : parsed["vaults"]) ids.insert(v.value("id", ""));
    return ids;
  };
  // Both vaults must be in the file first; otherwise the private one could be missing later merely
  // because it had not been written yet.
  ASSERT_TRUE(waitFor([&] { return replicaVaults().count(privateId) && replicaVaults().count(tripId); }));
  run(c->setTravel(true));
  // The private vault was never marked, so it must go, as must the shared one that comes with the
  // business plan. The file is read straight after setTravel returns, so it has to be rewritten by
  // then.
  EXPECT_EQ(replicaVaults(), std::set<std::string>{tripId}) << "only the vault safe for travel stays";
}

TEST_F(OfflineTest, RemovingTheAccountFromTheDeviceDeletesItsReplica) {
  const auto accountId = accountWithItem(uniqueEmail("rosa"), "Locker", "combination-1234");
  auto c = makeClient(store);
  // The client is still locked here: forgetting an account takes neither its password nor an
  // unlock. It is a plain call, not one passed to run(), so the file must be gone when it returns.
  c->forgetAccount(accountId);
  EXPECT_FALSE(std::filesystem::exists(replicaPath(accountId)));
}

}  // namespace
}  // namespace zqr::client::testing
