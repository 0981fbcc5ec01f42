// The bulk run against scripted reads and writes: skipping, the retry schedule with one key per
// item, stopping, and the changes a save-based operation makes; then one run against the service.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "api/api_error.hpp"
#include "client/bulk_run.hpp"
#include "client/tests/client_fixture.hpp"

namespace zqr::client::testing {
namespace {

// Drives one coroutine to its end on a private io_context and returns its value or rethrows its
// exception. T must be default-constructible, because the completion handler receives an empty T
// alongside an exception.
template <class T>
T runNow(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> out;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T v) {
    error = e;
    out = std::move(v);
  });
  io.run();
  // The error has to be looked at first: after a throw, `out` holds only the default value and
  // would pass for a real result.
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

// Status 0 stands for a request that got no answer. The table in
// FailuresAreToldApartByStatusAndCode classes it as a connection failure that may be retried,
// `busy` as retryable only, and `refused` as neither.
std::exception_ptr serverDown() {
  return std::make_exception_ptr(api::ApiError(0, "network", "Can’t reach Zentrovale Vault. Check your connection."));
}
std::exception_ptr busy() { return std::make_exception_ptr(api::ApiError(409, "in_progress", "Still working on it.")); }
std::exception_ptr refused() { return std::make_exception_ptr(api::ApiError(403, "forbidden", "You can’t do that.")); }

// Stands in for everything `runBulk` reaches through its dependencies. A test scripts the upper
// fields, calls `run`, then reads back the recorded writes, waits and progress. The key counter
// and `stopped` carry over between calls, so each test builds its own.
struct Harness {
  std::map<std::string, std::string> where;  // id -> vault ("" = not held); default v1
  std::vector<std::string> editable{"v1", "v2"};
  // Errors per item id, used up from the front, one for each write attempt. An id with an empty
  // queue succeeds, so three entries mean the fourth attempt goes through.
  std::map<std::string, std::vector<std::exception_ptr>> failures;
  // Sets `stopped` once this many waits have been recorded, which imitates Stop being pressed
  // during a retry countdown.
  std::optional<std::size_t> stopAfterWaits;
  bool stopOnWrite = false;  // Stop pressed while the first write runs

  std::vector<int> waits;
  std::vector<std::tuple<std::string, std::string, std::string>> writes;  // id, idem, newId
  std::vector<int> progress;
  bool stopped = false;
  int keyNo = 0;

  BulkOutcome run(BulkOp op, std::vector<std::string> ids, std::string target = "") {
    BulkRunDeps d;
    d.ids = std::move(ids);
    d.op = op;
    d.targetVaultId = std::move(target);
    d.load = [this](const std::string& id) -> std::optional<BulkTarget> {
      auto it = where.find(id);
      // An empty vault name means the item is not held, whereas an id missing from the map is an
      // ordinary item in v1 at version 1.
      if (it != where.end() && it->second.empty()) return std::nullopt;
      return BulkTarget{it == where.end() ? "v1" : it->second, Json::object(), 1};
    };
    d.can = [this](const std::string& v, std::string_view) {
      return std::find(editable.begin(), editable.end(), v) != editable.end();
    };
    d.write = [this](const std::string& id, const BulkTarget&, const BulkKeys& k) -> Task<void> {
      // Recorded before any scripted failure is thrown, so `writes` lists attempts, not successes.
      writes.emplace_back(id, k.idem, k.newId);
      if (stopOnWrite) stopped = true;
      auto& queue = failures[id];
      if (!queue.empty()) {
        // Copied out before the erase, which would leave a reference to the front element
        // dangling.
        auto next = queue.front();
        queue.erase(queue.begin());
        std::rethrow_exception(next);
      }
      co_return;
    };
    d.newKeys = [this] {
      // Numbered keys show how often the run asked for new ones: a retry that drew fresh keys
      // would appear as k2 where k1 is expected.
      ++keyNo;
      return BulkKeys{"k" + std::to_string(keyNo), "n" + std::to_string(keyNo)};
    };
    d.stopped = [this] { return stopped; };
    // Returns at once, so the schedule is checked from the recorded seconds without any real
    // delay.
    d.wait = [this](int s) -> Task<void> {
      waits.push_back(s);
      if (stopAfterWaits && waits.size() >= *stopAfterWaits) stopped = true;
      co_return;
    };
    d.progress = [this](const BulkProgress& p) { progress.push_back(p.processed); };
    return runNow(runBulk(std::move(d)));
  }
  std::vector<std::string> writtenIds() const {
    std::vector<std::string> out;
    for (const auto& w : writes) out.push_back(std::get<0>(w));
    return out;
  }
};

TEST(BulkRun, SkipsItemsInAVaultWithoutTheRightAndReportsEveryThirdItem) {
  Harness h;
  h.where = {{"b", "ro"}, {"e", "ro"}};
  auto o = h.run(BulkOp::Tag, {"a", "b", "c", "d", "e", "f", "g"});
  EXPECT_EQ(o.done, 5);
  EXPECT_EQ(o.skipped, 2);
  EXPECT_EQ(o.failed, 0);
  EXPECT_FALSE(o.stopped);
  // Skipped items count as processed: a, b and c make 3 although b was never written. The closing
  // 7 is reported even though it is not a multiple of three.
  EXPECT_EQ(h.progress, (std::vector<int>{3, 6, 7}));
}

TEST(BulkRun, SkipsItemsNotHeldAndMovesIntoTheVaultTheyAreIn) {
  Harness h;
  h.where = {{"gone", ""}};
  // Both a and b default to v1, which is also the target, so they are skipped just like the item
  // that is not held.
  auto o = h.run(BulkOp::Move, {"a", "gone", "b"}, "v1");
  EXPECT_TRUE(h.writes.empty());
  EXPECT_EQ(o.skipped, 3);
  EXPECT_EQ(o.done, 0);
}

TEST(BulkRun, RetriesASlowServiceAfter2And5And10SecondsWithTheSameKeyAndNewId) {
  Harness h;
  h.failures["a"] = {serverDown(), busy(), serverDown()};
  auto o = h.run(BulkOp::Move, {"a", "b"}, "v2");
  EXPECT_EQ(h.waits, (std::vector<int>{2, 5, 10}));
  // Three failures and one success give four attempts for a, all under k1 and n1. Only the next
  // item, b, draws a second pair.
  std::vector<std::tuple<std::string, std::string, std::string>> expected(4, {"a", "k1", "n1"});
  expected.emplace_back("b", "k2", "n2");
  EXPECT_EQ(h.writes, expected);
  EXPECT_EQ(o.done, 2);
  EXPECT_EQ(o.failed, 0);
}

TEST(BulkRun, AConnectionFailureThatOutlastsTheRetriesEndsTheRunWithTheRestUntouched) {
  Harness h;
  // Four errors cover the first attempt and all three retries. With the schedule used up, a counts
  // as failed, while b and c are neither tried nor counted.
  h.failures["a"] = {serverDown(), serverDown(), serverDown(), serverDown()};
  auto o = h.run(BulkOp::Purge, {"a", "b", "c"});
  EXPECT_EQ(h.writtenIds(), (std::vector<std::string>{"a", "a", "a", "a"}));
  EXPECT_EQ(o.done, 0);
  EXPECT_EQ(o.failed, 1);
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.lastError, "Can’t reach Zentrovale Vault. Check your connection.");
}

TEST(BulkRun, AnyOtherFailureIsCountedOnceAndTheRunGoesOn) {
  Harness h;
  h.failures["a"] = {refused()};
  auto o = h.run(BulkOp::Archive, {"a", "b"});
  EXPECT_TRUE(h.waits.empty());
  EXPECT_EQ(o.done, 1);
  EXPECT_EQ(o.failed, 1);
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(o.lastError, "You can’t do that.");
}

TEST(BulkRun, StopDuringACountdownLetsOneLastAttemptOfThatItemRunThenNothingMore) {
  Harness h;
  h.failures["a"] = {serverDown()};
  // The single failure of a leads to one wait, which sets `stopped`. The second attempt still runs
  // and succeeds, hence one done and no write for b.
  h.stopAfterWaits = 1;
  auto o = h.run(BulkOp::Trash, {"a", "b"});
  EXPECT_EQ(h.writtenIds(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(o.done, 1);
  EXPECT_TRUE(o.stopped);
}

TEST(BulkRun, AFailureOnceStoppedIsNotRetried) {
  Harness h;
  h.failures["a"] = {serverDown()};
  // Here the flag is already set when the first write throws, so no countdown begins and a is
  // counted as failed after one attempt.
  h.stopOnWrite = true;
  auto o = h.run(BulkOp::Fav, {"a", "b"});
  EXPECT_EQ(h.writtenIds(), std::vector<std::string>{"a"});
  EXPECT_TRUE(h.waits.empty());
  EXPECT_EQ(o.failed, 1);
  EXPECT_TRUE(o.stopped);
}

TEST(BulkRun, FailuresAreToldApartByStatusAndCode) {
  struct Case {
    std::exception_ptr error;
    bool connection;
    bool retryable;
  };
  // A 503 counts as a connection failure even with an empty code. An edit conflict is not
  // retryable, and an exception with an empty message must still yield some text to show.
  const Case cases[] = {
      {serverDown(), true, true},
      {std::make_exception_ptr(api::ApiError(503, "", "Service unavailable")), true, true},
      {busy(), false, true},
      {refused(), false, false},
      {std::make_exception_ptr(ConflictError(ItemEntry{})), false, false},
      {std::make_exception_ptr(std::runtime_error("")), false, false},
  };
  for (const auto& c : cases) {
    auto f = bulkFailureOf(c.error);
    EXPECT_EQ(isConnectionFailure(f), c.connection) << f.message;
    EXPECT_EQ(isRetryable(f), c.retryable) << f.message;
    EXPECT_FALSE(f.message.empty());
  }
}

TEST(BulkChangedItem, AddsATagOnceAndSetsTheFlagsOfEachOperation) {
  // Adding a tag the item already carries leaves a single copy. The last argument is the time:
  // Trash stores it, so 42 comes back as `trashed`, and Restore replaces it with null.
  EXPECT_EQ(bulkChangedItem(BulkOp::Tag, Json{{"tags", {"x"}}}, "x", 0)["tags"], Json({"x"}));
  EXPECT_EQ(bulkChangedItem(BulkOp::Tag, Json::object(), "y", 0)["tags"], Json({"y"}));
  EXPECT_EQ(bulkChangedItem(BulkOp::Trash, Json::object(), "", 42)["trashed"], 42);
  EXPECT_TRUE(bulkChangedItem(BulkOp::Restore, Json{{"trashed", 42}}, "", 0)["trashed"].is_null());
  EXPECT_EQ(bulkChangedItem(BulkOp::Fav, Json::object(), "", 0)["fav"], true);
  EXPECT_EQ(bulkChangedItem(BulkOp::Archive, Json::object(), "", 0)["archived"], true);
  EXPECT_EQ(bulkChangedItem(BulkOp::Unarchive, Json{{"archived", true}}, "", 0)["archived"], false);
}

using BulkServiceTest = ClientFixture;

TEST_F(BulkServiceTest, TagsAndFavouritesHeldItemsAndSkipsOnesItDoesNotHold) {
  auto a = makeClient();
  signUp(*a, uniqueEmail("lise"));
  const auto vaultId = a->primaryVault()->id;
  std::vector<std::string> ids;
  for (const char* title : {"One", "Two"}) ids.push_back(run(a->saveItem(vaultId, login(title, "pw"))).item["id"]);
  // An id the client has never saved, which must be skipped without failing the two real items.
  ids.push_back("not-held");
  std::vector<int> seen;
  BulkControl control{[] { return false; }, [](int) -> Task<void> { co_return; },
                      [&](const BulkProgress& p) { seen.push_back(p.processed); }};
  // The spaces around the tag are there to be trimmed: the items must end up with exactly "work".
  auto o = run(bulkApply(a, {.op = BulkOp::Tag, .ids = ids, .tag = "  work "}, control));
  EXPECT_EQ(o.done, 2);
  EXPECT_EQ(o.skipped, 1);
  EXPECT_EQ(seen.back(), 3);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(a->items().at(ids[i]).item["tags"], Json({"work"}));
  // The item already lies in the target vault, so the move is skipped, as in the scripted case
  // above.
  auto moved = run(bulkApply(a, {.op = BulkOp::Move, .ids = {ids[0]}, .targetVaultId = vaultId}, control));
  EXPECT_EQ(moved.skipped, 1);
}

}  // namespace
}  // namespace zqr::client::testing
