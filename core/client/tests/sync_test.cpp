// Vault loading and incremental sync against a scripted loopback service: answers the
// reference service cannot be made to give on demand (a key version change, a revision jump,
// a renamed vault at the same revision, slow item answers).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <mutex>

#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"
#include "protocol/errors.hpp"
#include "runtime/core_loop.hpp"
#include "runtime/log.hpp"
#include "runtime/tests/scripted_server.hpp"
#include "client/tests/test_access.hpp"

namespace zqr::client {

namespace {

// What the scripted service holds for one vault. Tests edit the fields directly, and revision
// isn't derived from items: a test that adds a record must also raise it. Records are served in
// list order and paging takes the last kept record's revision as the next cursor, so paged tests
// add them in ascending revision.
struct ScriptedVault {
  std::string id = crypto::newId();
  std::string name = "Home";
  std::int64_t keyVersion = 1;
  std::int64_t revision = 0;
  SecretBytes key = crypto::newSymmetricKey();
  Json encMeta;  // stored once, as a service stores it; remade on rename or rotation
  std::vector<Json> items;  // records as the service would send them
};

// Runs a real VaultClient against two scripted routes, the vault list and the item listing. Both
// sides share one key set: the service seals vault keys to it and the unlocked client opens them
// with it. Tests change the scripted vaults, call load() and then compare the recorded requests
// with what the client holds.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::initSodium();
    keys = crypto::newKeySet();
    auto& s = server.http();
    s.Get("/api/v1/vaults", [this](const httplib::Request&, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      ++vaultListRequests;
      Json list = Json::array();
      for (auto& v : vaults) {
        // A null encMeta is sealed here at the first listing and then kept, so later listings send
        // the identical value. That is why a test that renames a vault or changes its key must set
        // encMeta back to null.
        list.push_back({{"id", v.id},
                        {"kind", "private"},
                        {"isPrimary", false},
                        {"travelSafe", false},
                        {"keyVersion", v.keyVersion},
                        {"revision", v.revision},
                        {"perms", 255},
                        {"encMeta", v.encMeta.is_null() ? (v.encMeta = meta(v)) : v.encMeta},
                        {"wrappedKey", crypto::sealTo(keys.boxPk, v.key)}});
      }
      rs.set_content(Json{{"vaults", list}, {"role", "owner"}, {"status", "active"}, {"work", 0}}.dump(),
                     "application/json");
    });
    s.Get(R"(/api/v1/vaults/([^/]+)/items)", [this](const httplib::Request& rq, httplib::Response& rs) {
      // Counted before the lock is taken. Under the lock requests would run one at a time and the
      // peak could never rise above 1, even if the client overlapped them.
      int now = ++inFlight;
      peakInFlight = std::max(peakInFlight.load(), now);
      // Sleeping outside the lock widens the window in which a second request could arrive and be
      // counted.
      if (slowItems) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      std::lock_guard lock(mutex);
      auto since = std::stoll(rq.get_param_value("since"));
      itemRequests.push_back(rq.matches[1].str() + "@" + std::to_string(since));
      const std::string limit = rq.has_param("limit") ? rq.get_param_value("limit") : "";
      itemLimits.push_back(limit);
      // The request has already been recorded, so a failed one still shows up in itemRequests.
      // This early return needs its own decrement of inFlight.
      if (since == failSince.load()) {
        --inFlight;
        rs.status = 500;
        rs.set_content(R"({"code":"internal","detail":"Something went wrong."})", "application/json");
        return;
      }
      Json out = Json::array();
      std::int64_t revision = 0;
      for (auto& v : vaults) {
        if (v.id != rq.matches[1]) continue;
        revision = v.revision;
        // Records newer than the cursor are sent. One whose revision isn't a number can't be
        // compared, so it is sent whatever the cursor is.
        for (auto& r : v.items)
          if (!r["revision"].is_number() || r["revision"].get<std::int64_t>() > since) out.push_back(r);
      }
      --inFlight;
      Json answer = {{"items", out}, {"revision", revision}};
      // Pages are cut only if the test turned paging on and the client sent a limit; otherwise the
      // full answer built above goes out, without a "more" member.
      if (paging.load() != Paging::none && !limit.empty()) {
        const auto n = std::stoul(limit);
        // The stuck answer hands the request's own cursor back with "more" set, so a client that
        // trusted "more" alone would ask the same thing forever.
        if (paging.load() == Paging::stuck) {
          answer = {{"items", Json::array()}, {"revision", since}, {"more", true}};
        } else if (out.size() > n) {
          // With a limit of 2 and revisions 1 to 5, cursor 0 keeps records 1 and 2 and answers
          // revision 2. The cut comes first, because back() must be the last record kept, not the
          // last one in the vault.
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
          answer = {{"items", out}, {"revision", out.back()["revision"]}, {"more", true}};
        } else {
          // The last page keeps the vault's own revision from the full answer, so the client ends
          // at the same number the vault list shows.
          answer["more"] = false;
        }
      }
      rs.set_content(answer.dump(), "application/json");
    });
    apiBase = server.start() + "/api";
    useClient(ClientOptions());
  }

  // Replaces the client with a fresh, unlocked one that holds no vaults or cursors. Tests that
  // need other options call it before load(); apiBase is always overwritten with the scripted
  // server's address.
  void useClient(ClientOptions opts) {
    opts.apiBase = apiBase;
    client = VaultClient::create(io.get_executor(), std::move(opts));
    VaultClientTestAccess::unlock(*client, keys, accountId);
  }

  // The vault id and key version go into the sealing, so metadata must be made again after either
  // the key or its version changes.
  Json meta(const ScriptedVault& v) {
    return sealJson(v.key, Json{{"name", v.name}, {"description", ""}}, "vault:" + v.id, v.keyVersion);
  }
  // Builds a record sealed with the vault's key and version as they are at the call, with the item
  // id in the sealing context. It doesn't touch the vault: the caller adds the record and sets the
  // revision.
  Json record(const ScriptedVault& v, const std::string& itemId, const std::string& title, std::int64_t revision) {
    Json item = {{"id", itemId}, {"type", "login"}, {"title", title}};
    return {{"id", itemId},
            {"vaultId", v.id},
            {"revision", revision},
            {"deleted", false},
            {"keyVersion", v.keyVersion},
            {"encDetails", sealJson(v.key, item, "item:" + itemId + ":details", v.keyVersion)},
            {"updatedAt", "2026-01-02T03:04:05Z"},
            {"updatedBy", accountId}};
  }
  // The reference stays good while more vaults are added, since a deque doesn't move its elements
  // on emplace_back, but it dangles after vaults.clear().
  ScriptedVault& addVault() {
    std::lock_guard lock(mutex);
    vaults.emplace_back();
    return vaults.back();
  }
  // Runs the io context until the load has finished; a failure in the coroutine comes out here as
  // an exception, which the tests of failing loads rely on.
  void load() { runtime::blockOn(io, client->loadVaults()); }
  std::string title(const std::string& id) { return client->items().at(id).item["title"].get<std::string>(); }

  struct SodiumReady {
    SodiumReady() { crypto::initSodium(); }
  } sodium;  // first: the members below make ids and keys
  zqr::testing::ScriptedServer server;
  asio::io_context io;
  crypto::KeySet keys;
  std::string accountId = crypto::newId();
  // Declared after io, so it is destroyed before the context whose executor it was given.
  std::shared_ptr<VaultClient> client;
  // Guards the vaults and request records, which the server's handlers use on other threads. Tests
  // take it to edit a vault between loads and read the records once a load has returned.
  std::mutex mutex;
  std::deque<ScriptedVault> vaults;
  std::string apiBase;
  std::vector<std::string> itemRequests;
  std::vector<std::string> itemLimits;  // the `limit` of each item request ("" when none)
  // How item answers are paged when a limit is asked: not at all (a service that ignores it),
  // by the limit, or stuck (always "more" without moving on, a broken service).
  enum class Paging { none, pages, stuck };
  std::atomic<Paging> paging{Paging::none};
  std::atomic<std::int64_t> failSince{-1};  // item requests from this cursor fail with 500
  int vaultListRequests = 0;
  std::atomic<int> inFlight{0}, peakInFlight{0};
  std::atomic<bool> slowItems{false};
};

TEST_F(SyncTest, FirstLoadIsFullThenAnUnchangedListCostsOneRequest) {
  auto& v = addVault();
  auto a = crypto::newId();
  v.items.push_back(record(v, a, "Alpha", 1));
  v.revision = 1;
  load();
  EXPECT_EQ(itemRequests, std::vector<std::string>{v.id + "@0"});
  EXPECT_EQ(title(a), "Alpha");
  EXPECT_EQ(client->vaults().at(v.id).name, "Home");
  EXPECT_EQ(client->items().at(a).updatedAt, "2026-01-02T03:04:05Z");

  // An unchanged listing must not look like a change either: the version stays the same, and no
  // second item request is sent.
  auto version = client->version();
  load();
  EXPECT_EQ(itemRequests.size(), 1u);
  EXPECT_EQ(client->version(), version);
}

TEST_F(SyncTest, ARevisionJumpAsksFromTheCursor) {
  auto& v = addVault();
  v.items.push_back(record(v, crypto::newId(), "Old", 7));
  v.revision = 7;
  load();
  auto fresh = crypto::newId();
  {
    std::lock_guard lock(mutex);
    v.items.push_back(record(v, fresh, "New", 9));
    v.revision = 9;
  }
  load();
  ASSERT_EQ(itemRequests.size(), 2u);
  // The cursor is the revision the client last reached, 7, not the one before the new record, 8,
  // and not 0.
  EXPECT_EQ(itemRequests[1], v.id + "@7");
  EXPECT_EQ(client->vaults().at(v.id).revision, 9);
  EXPECT_EQ(title(fresh), "New");
}

TEST_F(SyncTest, AKeyVersionChangeRefetchesEverythingAndDropsOldEntries) {
  auto& v = addVault();
  auto old = crypto::newId();
  v.items.push_back(record(v, old, "Before rotation", 3));
  v.revision = 3;
  load();
  auto kept = crypto::newId();
  {
    std::lock_guard lock(mutex);
    v.key = crypto::newSymmetricKey();
    v.keyVersion = 2;
    // Forces the next listing to seal the name with the new key and version.
    v.encMeta = nullptr;
    // Must come after the key and version are replaced, because record() seals with the vault's
    // current ones.
    v.items = {record(v, kept, "After rotation", 4)};
    v.revision = 4;
  }
  load();
  ASSERT_EQ(itemRequests.size(), 2u);
  // By revision alone the cursor would be 3. The new key version sends it back to 0, and the old
  // item goes although the service never reported it deleted.
  EXPECT_EQ(itemRequests[1], v.id + "@0");
  EXPECT_EQ(client->items().count(old), 0u);
  EXPECT_EQ(title(kept), "After rotation");
  EXPECT_EQ(client->vaults().at(v.id).keyVersion, 2);
}

TEST_F(SyncTest, ARenameAtTheSameRevisionNeedsNoItemRequest) {
  auto& v = addVault();
  v.revision = 2;
  v.items.push_back(record(v, crypto::newId(), "Item", 2));
  load();
  {
    std::lock_guard lock(mutex);
    v.name = "Renamed";
    v.encMeta = nullptr;
  }
  auto version = client->version();
  load();
  // The new name arrives with the vault list itself, so the single item request is still the one
  // from the first load.
  EXPECT_EQ(itemRequests.size(), 1u);
  EXPECT_EQ(client->vaults().at(v.id).name, "Renamed");
  EXPECT_GT(client->version(), version);
}

TEST_F(SyncTest, DeletionsRemoveEntriesAndUnknownDeletionsChangeNothing) {
  auto& v = addVault();
  auto a = crypto::newId();
  v.items.push_back(record(v, a, "Doomed", 1));
  v.revision = 1;
  load();
  {
    std::lock_guard lock(mutex);
    // A deletion carries no encDetails, so it must be handled before any decryption. The original
    // record stays in the list at revision 1, but the cursor is 1 by now and the service no longer
    // sends it.
    v.items.push_back({{"id", a}, {"vaultId", v.id}, {"revision", 2}, {"deleted", true}});
    v.items.push_back({{"id", crypto::newId()}, {"vaultId", v.id}, {"revision", 3}, {"deleted", true}});
    v.revision = 3;
  }
  load();
  EXPECT_TRUE(client->items().empty());
}

TEST_F(SyncTest, AnUndecryptableItemIsLoggedAndTheOthersApplied) {
  std::vector<std::string> warnings;
  // The sink writes into a local vector, so the previous sink is put back before the test ends.
  auto previous = runtime::setLogSink([&](std::string_view m) { warnings.emplace_back(m); });
  auto& v = addVault();
  auto good = crypto::newId(), bad = crypto::newId();
  v.items.push_back(record(v, good, "Fine", 1));
  auto broken = record(v, bad, "Broken", 2);
  // The vault key and key version are right, so opening fails on the item id in the context and
  // nothing else.
  broken["encDetails"] = record(v, good, "Swapped", 2)["encDetails"];  // bound to another item id
  v.items.push_back(broken);
  v.revision = 2;
  load();
  runtime::setLogSink(previous);
  EXPECT_EQ(title(good), "Fine");
  EXPECT_EQ(client->items().count(bad), 0u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Could not decrypt item", 0), 0u);
}

TEST_F(SyncTest, SyncsOfOneVaultNeverOverlapAndVanishedVaultsTakeTheirItems) {
  auto& v = addVault();
  auto a = crypto::newId();
  v.items.push_back(record(v, a, "Item", 1));
  v.revision = 1;
  load();
  slowItems = true;
  int finished = 0;
  // The handler counts a sync that ended in an exception as finished too, so the wait can't hang
  // on a failure.
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(io, client->syncVault(v.id, true), [&](std::exception_ptr) { ++finished; });
  ASSERT_TRUE(runtime::runUntil(io, [&] { return finished == 3; }, std::chrono::seconds(5)));
  // The first load already brought the peak to 1. This shows that no two requests overlapped, not
  // how many were sent.
  EXPECT_EQ(peakInFlight.load(), 1);
  EXPECT_EQ(title(a), "Item");

  {
    std::lock_guard lock(mutex);
    // Leaves v dangling, so it isn't used below. The next list is empty, and the client must drop
    // the vault together with its items.
    vaults.clear();
  }
  load();
  EXPECT_TRUE(client->vaults().empty());
  EXPECT_TRUE(client->items().empty());
}

// Services and older records send JSON null for optional members; none of them may abort the
// sync or drop an item as undecryptable.
TEST_F(SyncTest, NullOptionalMembersAreReadAsAbsent) {
  auto& v = addVault();
  struct Case {
    const char* title;
    std::vector<std::pair<const char*, Json>> members;
    bool trashed;
  };
  const std::vector<Case> cases = {
      {"deleted null", {{"deleted", nullptr}}, false},
      {"trashed null", {{"trashed", nullptr}}, false},
      {"vaultId null", {{"vaultId", nullptr}}, false},
      {"updatedAt null", {{"updatedAt", nullptr}}, false},
      {"updatedBy null", {{"updatedBy", nullptr}}, false},
      {"revision null", {{"revision", nullptr}}, false},
      {"keyVersion null", {{"keyVersion", nullptr}}, false},
      {"trashedAt null", {{"trashed", true}, {"trashedAt", nullptr}}, true},
      {"no time at all", {{"trashed", true}, {"trashedAt", nullptr}, {"updatedAt", nullptr}}, true},
  };
  std::vector<std::string> ids;
  std::int64_t revision = 0;
  for (const auto& c : cases) {
    ids.push_back(crypto::newId());
    Json r = record(v, ids.back(), c.title, ++revision);
    // Overwrites the outer record's members after sealing; the sealed details stay intact, so an
    // item that goes missing was lost to the null and not to decryption.
    for (const auto& [member, value] : c.members) r[member] = value;
    v.items.push_back(r);
  }
  v.revision = revision;
  ASSERT_NO_THROW(load());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    ASSERT_EQ(client->items().count(ids[i]), 1u);
    const auto& entry = client->items().at(ids[i]);
    EXPECT_EQ(entry.item["title"], cases[i].title);
    EXPECT_EQ(entry.vaultId, v.id);
    EXPECT_EQ(entry.trashed, cases[i].trashed);
    EXPECT_EQ(entry.item["trashed"].is_number(), cases[i].trashed);
  }
  // Case 7 has a null trashedAt, so the time falls back to the record's updatedAt:
  // 2026-01-02T03:04:05Z is 1767323045 seconds after the epoch, here in milliseconds.
  EXPECT_EQ(client->items().at(ids[7]).item["trashed"], 1767323045000);  // from updatedAt
}

// A vault of 5 items synced 2 at a time: each page continues from the last page's end, and a
// full sync drops the old entries once, before its first page, not the earlier pages' items.
TEST_F(SyncTest, ALargeVaultComesInPagesEachContinuingWhereTheLastEnded) {
  ClientOptions opts;
  opts.syncPage = 2;
  useClient(opts);
  paging = Paging::pages;
  auto& v = addVault();
  std::vector<std::string> ids;
  for (int i = 1; i <= 5; ++i) {
    ids.push_back(crypto::newId());
    v.items.push_back(record(v, ids.back(), "Item " + std::to_string(i), i));
  }
  v.revision = 5;
  load();
  // Revisions 1 and 2 come from cursor 0, 3 and 4 from cursor 2, and 5 from cursor 4. The last
  // answer says there is no more, so no fourth request follows.
  EXPECT_EQ(itemRequests, (std::vector<std::string>{v.id + "@0", v.id + "@2", v.id + "@4"}));
  EXPECT_EQ(itemLimits, (std::vector<std::string>{"2", "2", "2"}));
  EXPECT_EQ(client->items().size(), 5u);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(title(ids[static_cast<std::size_t>(i - 1)]), "Item " + std::to_string(i));
  EXPECT_EQ(client->vaults().at(v.id).revision, 5);

  {
    std::lock_guard lock(mutex);
    // A second record for the same item id. The first, at revision 1, lies behind the cursor of 5
    // and isn't sent again, so the edit replaces the entry.
    v.items.push_back(record(v, ids[0], "Edited", 6));
    v.revision = 6;
  }
  load();
  ASSERT_EQ(itemRequests.size(), 4u);
  EXPECT_EQ(itemRequests[3], v.id + "@5");
  EXPECT_EQ(title(ids[0]), "Edited");
}

// The next page is on its way while this one is opened, and no listing asks for the overviews
// that the client never reads.
TEST_F(SyncTest, TheNextPageIsAskedForBeforeThisPageIsAppliedAndNoPageCarriesOverviews) {
  ClientOptions opts;
  opts.syncPage = 2;
  std::vector<std::pair<std::string, std::size_t>> heldWhenAsked;  // item request, items then held
  // Notes how many items the client holds at the moment a request leaves, then passes it on
  // unchanged. It reads the fixture's client member when called, so it sees the client that
  // useClient creates afterwards.
  opts.fetchImpl = [&](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    if (rq.url.find("/items?") != std::string::npos) heldWhenAsked.emplace_back(rq.url, client->items().size());
    co_return co_await runtime::curlFetch(std::move(rq));
  };
  useClient(opts);
  paging = Paging::pages;
  auto& v = addVault();
  for (int i = 1; i <= 5; ++i) v.items.push_back(record(v, crypto::newId(), "Item", i));
  v.revision = 5;
  load();
  EXPECT_EQ(itemRequests, (std::vector<std::string>{v.id + "@0", v.id + "@2", v.id + "@4"}));
  ASSERT_EQ(heldWhenAsked.size(), 3u);
  for (std::size_t i = 0; i < heldWhenAsked.size(); ++i) {
    SCOPED_TRACE(heldWhenAsked[i].first);
    // Page i is asked for while page i - 1 is still unopened: only the pages before that are held.
    const std::size_t opened = i == 0 ? 0 : 2 * (i - 1);
    // The counts are 0, 0 and 2: when the page from cursor 4 is asked for, items 1 and 2 are held
    // while 3 and 4 have arrived but are not yet applied.
    EXPECT_EQ(heldWhenAsked[i].second, opened);
    EXPECT_NE(heldWhenAsked[i].first.find("overview=false"), std::string::npos);
  }
  EXPECT_EQ(client->items().size(), 5u);
  EXPECT_EQ(client->vaults().at(v.id).revision, 5);
}

TEST_F(SyncTest, WithoutALimitOrAServiceThatPagesTheWholeListingComesInOneAnswer) {
  struct Case {
    const char* name;
    std::int64_t syncPage;
    Paging mode;
    const char* limit;
  };
  for (const auto& c : {Case{"a service that ignores the limit", 2, Paging::none, "2"},
                        Case{"no limit asked", 0, Paging::pages, ""}}) {
    SCOPED_TRACE(c.name);
    ClientOptions opts;
    opts.syncPage = c.syncPage;
    // A new client each round, so the second case starts again from cursor 0 with no items held.
    useClient(opts);
    paging = c.mode;
    itemRequests.clear();
    itemLimits.clear();
    {
      std::lock_guard lock(mutex);
      // Without this the second round would list the first round's vault as well, and more than
      // one item request would be recorded.
      vaults.clear();
    }
    auto& v = addVault();
    for (int i = 1; i <= 5; ++i) v.items.push_back(record(v, crypto::newId(), "Item", i));
    v.revision = 5;
    load();
    EXPECT_EQ(itemRequests, std::vector<std::string>{v.id + "@0"});
    EXPECT_EQ(itemLimits, std::vector<std::string>{c.limit});
    EXPECT_EQ(client->items().size(), 5u);
    EXPECT_EQ(client->vaults().at(v.id).revision, 5);
  }
}

// A page that fails after others were applied keeps them and their cursor: the next load asks
// only for the rest.
TEST_F(SyncTest, AnInterruptedPagedSyncResumesFromTheLastAppliedPage) {
  ClientOptions opts;
  opts.syncPage = 2;
  useClient(opts);
  paging = Paging::pages;
  // The first page, from cursor 0, succeeds and moves the cursor to 2; the request for the second
  // page then fails.
  failSince = 2;
  auto& v = addVault();
  std::vector<std::string> ids;
  for (int i = 1; i <= 5; ++i) {
    ids.push_back(crypto::newId());
    v.items.push_back(record(v, ids.back(), "Item", i));
  }
  v.revision = 5;
  auto version = client->version();
  EXPECT_THROW(load(), api::ApiError);
  EXPECT_EQ(client->items().size(), 2u);
  // The cursor stays at 2 rather than the listed 5. Taking 5 here would make the next load see
  // nothing new and lose items 3 to 5.
  EXPECT_EQ(client->vaults().at(v.id).revision, 2);
  EXPECT_GT(client->version(), version);  // the applied page was announced

  failSince = -1;
  load();
  // The second "@2" is the retry of the failed page; the page from cursor 0 isn't fetched again.
  EXPECT_EQ(itemRequests, (std::vector<std::string>{v.id + "@0", v.id + "@2", v.id + "@2", v.id + "@4"}));
  EXPECT_EQ(client->items().size(), 5u);
}

TEST_F(SyncTest, APageThatDoesNotMoveTheCursorEndsTheSync) {
  ClientOptions opts;
  opts.syncPage = 2;
  useClient(opts);
  paging = Paging::stuck;
  auto& v = addVault();
  v.items.push_back(record(v, crypto::newId(), "Item", 1));
  v.revision = 1;
  load();
  // The answer to cursor 0 is revision 0 with "more" set. Asking again would repeat this very
  // request, so the sync stops after one.
  EXPECT_EQ(itemRequests, std::vector<std::string>{v.id + "@0"});
}

TEST_F(SyncTest, LockedLoadsRefuse) {
  // The fixture hands over an unlocked client, so it has to be locked before the load can be
  // refused.
  runtime::blockOn(io, client->lock());
  EXPECT_THROW(load(), protocol::LockedError);
}

}  // namespace
}  // namespace zqr::client
