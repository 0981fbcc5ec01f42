// Item writes, revisions, conflicts (exact under concurrent writers too), incremental sync
// with tombstones, history.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zqr::server::testing {
namespace {

// Drives the item endpoints of a running service over HTTP and checks what a client builds on:
// revisions, conflict answers, tombstones, paging and history. Googletest makes a new fixture for
// each test, so each one has its own server and one signed-up account. The helpers build a body,
// send it as that account and return the reply, and many tests base their next write on the
// revision an earlier one got. Revisions come from one counter per vault, not per item, so the
// order of the calls decides the numbers the assertions name.
class ItemsTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(server, "items@example.test"); }

  // Leaves out the id and the base revision, which create and update add. A test that later
  // compares stored ciphertext has to keep the body it sent.
  Json write(std::int64_t keyVersion = 1, bool trashed = false) {
    return {{"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", keyVersion}, {"trashed", trashed}};
  }
  // The body is taken by value, so adding the id does not change the caller's copy. A null body
  // stands for a plain write under key version 1.
  Reply create(const std::string &id, Json body = nullptr) {
    if (body.is_null()) body = write();
    body["id"] = id;
    return server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", body, p.token());
  }
  // `base` is the revision the writer last saw; the write passes only while the item still stands
  // there. The whole reply is returned, so a test can look into a conflict as well as a success.
  Reply update(const std::string &id, std::int64_t base, Json body = nullptr) {
    if (body.is_null()) body = write();
    body["id"] = id;
    body["revision"] = base;
    return server.request("PUT", "/api/v1/items/" + id, body, p.token());
  }
  // Sends no limit, so everything after the cursor comes in one answer. The status is not looked
  // at here; a refusal would show only in the caller's assertions.
  Json since(std::int64_t revision) {
    return server
        .request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=" + std::to_string(revision), std::nullopt,
                 p.token())
        .json();
  }

  // Declared as a member so that it exists before SetUp runs, which needs it for the sign-up.
  ServerProcess server;
  Person p;
};

TEST_F(ItemsTest, CreateAnswersTheStoredRecord) {
  std::string id = crypto::newId();
  // Created straight into the trash. The body carries only the flag, so the trashedAt checked
  // below must have been set by the service.
  Json body = write(1, true);
  Reply r = create(id, body);
  ASSERT_EQ(r.status, 200) << r.body;
  Json item = r.json();
  EXPECT_EQ(item["id"], id);
  EXPECT_EQ(item["vaultId"], p.vaultId);
  EXPECT_EQ(item["revision"], 1);
  EXPECT_EQ(item["deleted"], false);
  EXPECT_EQ(item["encDetails"], body["encDetails"]);
  EXPECT_EQ(item["encOverview"], body["encOverview"]);
  EXPECT_EQ(item["trashed"], true);
  EXPECT_TRUE(item["trashedAt"].is_string());
  EXPECT_EQ(item["updatedBy"], p.accountId);
}

TEST_F(ItemsTest, UpdateOnTheCurrentRevisionSucceedsAndAnOutdatedOneConflictsWithTheCurrentRecord) {
  std::string id = crypto::newId();
  create(id);
  Reply first = update(id, 1);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["revision"], 2);

  // Same base as the update before, but the item has moved from 1 to 2 since, as when a second
  // device saves from an older copy.
  Reply stale = update(id, 1);
  ASSERT_EQ(stale.status, 409);
  Json err = stale.json();
  EXPECT_EQ(err["code"], "conflict");
  EXPECT_FALSE(err["detail"].get<std::string>().empty());
  // The conflict brings the full record as the winning write was answered, so a client can merge
  // without fetching it first.
  EXPECT_EQ(err["current"], first.json());

  // Merging and saving on the current revision goes through.
  EXPECT_EQ(update(id, 2).status, 200);
}

TEST_F(ItemsTest, WriteUnderAnOldKeyVersionIsStale) {
  std::string id = crypto::newId();
  // The vault is at key version 1, which the default body passes with, so 2 does not match it. The
  // status is the same 409 as for a revision conflict; only the code tells a client which of the
  // two it has met.
  Reply r = create(id, write(2));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "stale_key");
}

TEST_F(ItemsTest, CreatingAnExistingItemAgainConflicts) {
  std::string id = crypto::newId();
  create(id);
  // A new body under the same id: the create must not turn into an overwrite, and the answer shows
  // the record that holds the id.
  Reply again = create(id);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["code"], "conflict");
  EXPECT_EQ(again.json()["current"]["id"], id);
}

TEST_F(ItemsTest, IncrementalSyncReportsChangesAndDeletionsAfterTheCursor) {
  std::string a = crypto::newId(), b = crypto::newId(), c = crypto::newId();
  create(a); // revision 1
  create(b); // 2
  Json all = since(0);
  EXPECT_EQ(all["revision"], 2);
  ASSERT_EQ(all["items"].size(), 2u);

  EXPECT_EQ(server.request("DELETE", "/api/v1/items/" + a, std::nullopt, p.token()).status, 204); // 3
  // The base is 2 although b was never updated: an item's revision is the vault's counter at its
  // last write, and b was the second write.
  update(b, 2);                                                                                     // 4
  create(c);                                                                                        // 5

  // The cursor itself is excluded: after 2 come the writes 3, 4 and 5. Item b appears once, at 4,
  // and no longer at 2.
  Json changed = since(2);
  EXPECT_EQ(changed["revision"], 5);
  ASSERT_EQ(changed["items"].size(), 3u);
  // Records come in revision order, so the deletion (3) is ahead of b (4) and c (5).
  Json tombstone = changed["items"][0];
  EXPECT_EQ(tombstone["id"], a);
  EXPECT_EQ(tombstone["deleted"], true);
  EXPECT_EQ(tombstone["revision"], 3);
  // A tombstone keeps the id and its revision but no ciphertext.
  EXPECT_TRUE(tombstone["encDetails"].is_null());
  EXPECT_EQ(changed["items"][1]["id"], b);
  EXPECT_EQ(changed["items"][2]["id"], c);

  EXPECT_TRUE(since(5)["items"].empty());
  // The vault list carries the same counter, so a poll sees that something moved.
  Json vaults = server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).json()["vaults"];
  EXPECT_EQ(vaults[0]["revision"], 5);
}

TEST_F(ItemsTest, ALimitedListingComesInPagesThatJoinUpToTheWholeListing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(crypto::newId());
    create(ids.back()); // revisions 1 to 5
  }
  // Takes the first item from revision 1 to 6, so the listing holds five records, revisions 2 to
  // 6, with the tombstone at the end.
  EXPECT_EQ(server.request("DELETE", "/api/v1/items/" + ids[0], std::nullopt, p.token()).status, 204); // 6
  Json whole = since(0);
  EXPECT_FALSE(whole.contains("more")); // asked without a limit, the answer is as it always was

  auto page = [&](std::int64_t from, const std::string &limit) {
    return server
        .request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=" + std::to_string(from) + "&limit=" + limit,
                 std::nullopt, p.token())
        .json();
  };
  Json joined = Json::array();
  std::vector<std::int64_t> cursors;
  std::int64_t cursor = 0;
  // Pages of two hold revisions 2 and 3, then 4 and 5, then 6. Each answer's revision is the next
  // cursor, so it has to be that of the page's last record: were the first page to report the
  // vault's 6, the records at 4, 5 and 6 would be skipped.
  for (bool more = true; more;) {
    Json answer = page(cursor, "2");
    ASSERT_LE(answer["items"].size(), 2u);
    for (auto &r : answer["items"]) joined.push_back(r);
    cursor = answer["revision"].get<std::int64_t>();
    cursors.push_back(cursor);
    more = answer["more"].get<bool>();
    // Ends the test if `more` never turns false; three pages are enough here.
    ASSERT_LE(cursors.size(), 5u);
  }
  EXPECT_EQ(cursors, (std::vector<std::int64_t>{3, 5, 6})); // each page ends at its last record
  // Equal in content and order, so no record is lost or repeated where two pages meet.
  EXPECT_EQ(joined, whole["items"]);

  // A limit that the rest fills exactly, or more than fills, is the last page.
  for (const char *limit : {"5", "6", "1000"}) {
    // Five records are waiting, so a limit of 5 gives a full page with nothing behind it: a full
    // page alone must not set `more`.
    Json answer = page(0, limit);
    EXPECT_EQ(answer["more"], false) << limit;
    EXPECT_EQ(answer["revision"], 6) << limit;
    EXPECT_EQ(answer["items"], whole["items"]) << limit;
  }
  // A cursor already at the newest revision gives an empty last page, not an error.
  Json last = page(6, "2");
  EXPECT_TRUE(last["items"].empty());
  EXPECT_EQ(last["more"], false);
}

TEST_F(ItemsTest, AListingAskedWithoutOverviewsIsTheSameListingLessEachRecordsOverview) {
  for (int i = 0; i < 3; ++i) create(crypto::newId());
  Json whole = since(0);
  auto listing = [&](const std::string &query) {
    return server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=0" + query, std::nullopt, p.token());
  };
  // Built from the service's own full listing, so a difference in any field other than the
  // overview fails the comparison too.
  Json expected = whole;
  for (auto &record : expected["items"]) {
    ASSERT_TRUE(record.contains("encOverview"));
    record.erase("encOverview");
  }
  EXPECT_EQ(listing("&overview=false").json(), expected);
  EXPECT_EQ(listing("&overview=true").json(), whole);
  // Both options at once: two of the three records fit, so `more` is true and the overview is
  // still left out.
  Json page = listing("&overview=false&limit=2").json();
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_FALSE(page["items"][0].contains("encOverview"));
  EXPECT_EQ(page["more"], true);
  // "FALSE" shows that case counts, and the empty value that a parameter given without a value is
  // not read as absent.
  for (const char *bad : {"", "0", "no", "FALSE"}) {
    Reply r = listing("&overview=" + std::string(bad));
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.json()["code"], "bad_overview") << bad;
  }
}

TEST_F(ItemsTest, ALimitThatIsNotAPositiveNumberIsRefused) {
  // "5x" and "1.5" start with a valid number, so parsing must not stop at the first odd character.
  // The last value is too large for 64 bits and must be refused like the rest, not wrapped or cut.
  for (const char *limit : {"", "0", "-3", "two", "5x", "1.5", "99999999999999999999"}) {
    Reply r = server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=0&limit=" + std::string(limit),
                             std::nullopt, p.token());
    EXPECT_EQ(r.status, 400) << limit;
    EXPECT_EQ(r.json()["code"], "bad_limit") << limit;
  }
}

TEST_F(ItemsTest, DeletedItemCanNeitherBeUpdatedNorRecreated) {
  std::string id = crypto::newId();
  create(id);
  server.request("DELETE", "/api/v1/items/" + id, std::nullopt, p.token());
  // The deletion was a write of its own, so base 1 is outdated, and the conflict shows the
  // tombstone as the current record.
  Reply upd = update(id, 1);
  EXPECT_EQ(upd.status, 409);
  EXPECT_EQ(upd.json()["current"]["deleted"], true);
  // The tombstone keeps the id taken, so a create cannot bring the item back.
  EXPECT_EQ(create(id).status, 409);
  // Deleting again is harmless.
  EXPECT_EQ(server.request("DELETE", "/api/v1/items/" + id, std::nullopt, p.token()).status, 204);
}

TEST_F(ItemsTest, VersionsKeepEveryWriteNewestFirst) {
  std::string id = crypto::newId();
  Json v1 = write(), v2 = write(), v3 = write();
  create(id, v1);
  update(id, 1, v2);
  update(id, 2, v3);
  Json versions = server.request("GET", "/api/v1/items/" + id + "/versions", std::nullopt, p.token()).json()["versions"];
  // Three writes give three versions: the list includes the current state, with the first create
  // at index 2.
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0]["revision"], 3);
  EXPECT_EQ(versions[0]["encDetails"], v3["encDetails"]);
  EXPECT_EQ(versions[2]["encDetails"], v1["encDetails"]);
  // Each version names the key version it was written under, which a reader needs to choose the
  // key for old ciphertext.
  EXPECT_EQ(versions[2]["keyVersion"], 1);
  EXPECT_EQ(versions[2]["createdBy"], p.accountId);
  EXPECT_TRUE(versions[2]["createdAt"].is_string());
}

TEST_F(ItemsTest, TrashTimeSurvivesEditsWhileTrashedAndClearsOnRestore) {
  std::string id = crypto::newId();
  Json trashed = create(id, write(1, true)).json();
  Json edited = update(id, 1, write(1, true)).json();
  // The edit sends the flag again but no time, so the service has to carry the first time over
  // from the stored record.
  EXPECT_EQ(edited["trashedAt"], trashed["trashedAt"]);
  Json restored = update(id, 2, write(1, false)).json();
  EXPECT_EQ(restored["trashed"], false);
  EXPECT_TRUE(restored["trashedAt"].is_null());
}

TEST_F(ItemsTest, ConcurrentWritersKeepRevisionsAndConflictsExact) {
  // A second vault lets the same id be claimed in two places at once, which shows that ids are
  // unique across vaults and not just within one.
  std::string other = crypto::newId();
  Json vault = {{"id", other}, {"encMeta", envelope()}, {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults", vault, p.token()).status, 204);
  Reply first = create(crypto::newId());
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string shared = first.json()["id"];
  const std::int64_t firstRevision = first.json()["revision"];

  constexpr int kWriters = 8, kRounds = 12;
  // Per round: every writer edits the shared item from the same base (one wins, the rest
  // conflict), creates one contested id, half in each vault (one item, the rest refused),
  // and creates an item of its own (a revision of its own).
  std::int64_t base = firstRevision;
  // `base` and `contested` need no lock: once the threads run, they are written only in the
  // barrier's completion step, while every writer is waiting.
  std::string contested = crypto::newId();
  std::atomic<std::int64_t> winnerRevision{0};
  std::atomic<int> edits{0}, claims{0};
  std::vector<int> editsPerRound, claimsPerRound;
  // Runs once per round, after the last writer arrives and before any is let go. The exchange
  // records a round's count and resets it in one go, and the winner's revision becomes the base
  // for the next round.
  std::barrier roundEnd(kWriters, [&]() noexcept {
    editsPerRound.push_back(edits.exchange(0));
    claimsPerRound.push_back(claims.exchange(0));
    base = winnerRevision;
    contested = crypto::newId();
  });
  std::mutex mutex;
  std::set<std::int64_t> ownRevisions;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        Reply edit = update(shared, base);
        if (edit.status == 200) {
          ++edits;
          winnerRevision = edit.json()["revision"].get<std::int64_t>();
        } else {
          EXPECT_EQ(edit.json()["code"], "conflict") << edit.body;
        }
        Json body = write();
        body["id"] = contested;
        // Even writers claim the id in the account's first vault and odd ones in the other, four
        // each. The request is written out because create() knows only the first vault.
        Reply claim =
            server.request("POST", "/api/v1/vaults/" + (w % 2 ? other : p.vaultId) + "/items", body, p.token());
        if (claim.status == 200) {
          ++claims;
        } else {
          EXPECT_EQ(claim.status, 409) << claim.body;
        }
        Reply mine = create(crypto::newId());
        EXPECT_EQ(mine.status, 200) << mine.body;
        {
          std::lock_guard lock(mutex);
          ownRevisions.insert(mine.json()["revision"].get<std::int64_t>());
        }
        // Each writer must get here in every round or the others wait forever. That is why the
        // checks above are EXPECT: a failed ASSERT would return from the thread's function.
        roundEnd.arrive_and_wait();
      }
    });
  }
  for (auto &t : writers) t.join();
  EXPECT_EQ(editsPerRound, std::vector<int>(kRounds, 1));
  EXPECT_EQ(claimsPerRound, std::vector<int>(kRounds, 1));
  // 8 writers times 12 rounds make 96 creates; a revision given out twice would leave the set
  // smaller.
  EXPECT_EQ(ownRevisions.size(), static_cast<std::size_t>(kWriters * kRounds));
  // The sync from the first write's revision sees every later write of its vault once.
  Reply listing = server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=" + std::to_string(firstRevision),
                                 std::nullopt, p.token());
  ASSERT_EQ(listing.status, 200) << listing.body.substr(0, 200);
  const Json answer = listing.json();
  std::set<std::int64_t> listed;
  for (const auto &item : answer["items"]) listed.insert(item["revision"].get<std::int64_t>());
  // A writer's own items are never written again, so each must still be listed under the revision
  // its create returned.
  for (auto r : ownRevisions) EXPECT_TRUE(listed.count(r)) << r;
}

} // namespace
} // namespace zqr::server::testing
