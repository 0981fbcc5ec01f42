// Moves whose answer is lost on the way back (the write reached the service, the client saw a
// failure) and that are retried with the same idempotency key and new id, as bulk operations do:
// the item ends up exactly once, in the target vault, on this device and on a fresh one.
#include "api/api_error.hpp"
#include "client/tests/client_fixture.hpp"
#include "client/tests/scripted_fetch.hpp"

namespace zqr::client::testing {
namespace {

struct LostAnswerCase {
  const char* name;
  const char* method;     // the write whose answer is lost
  bool pathIsTarget;      // its path names the target vault (the create) or the original (the delete)
  bool syncBeforeRetry;   // a poll picks up the half-done move before the retry
};

class LostAnswerTest : public ClientFixture, public ::testing::WithParamInterface<LostAnswerCase> {};

std::size_t titled(const VaultClient& c, const std::string& title) {
  std::size_t n = 0;
  for (const auto& [id, e] : c.items())
    if (e.item.value("title", std::string()) == title) ++n;
  return n;
}

TEST_P(LostAnswerTest, ARetriedMoveNeitherLosesNorDuplicatesTheItem) {
  const auto& tc = GetParam();
  const auto email = uniqueEmail("lena");
  auto script = std::make_shared<ScriptedFailure>();
  // No background polls: the case decides when the client hears from the service.
  auto c = makeClient(std::make_shared<MemoryStore>(), scriptedFetch(script), 3600 * 1000);
  auto key = signUp(*c, email);
  const auto sourceId = c->primaryVault()->id;
  const auto targetId = run(c->createVault("Archive", ""));
  const auto itemId = run(c->saveItem(sourceId, login("Moved", "pw"))).item["id"].get<std::string>();

  MoveOptions options;
  options.idem = crypto::newId();
  options.newId = crypto::newId();
  script->arm(ScriptedFailure::When::after, tc.method,
              tc.pathIsTarget ? "/v1/vaults/" + targetId + "/items" : "/v1/items/" + itemId);
  EXPECT_THROW(run(c->moveItem(itemId, targetId, false, options)), api::ApiError);
  ASSERT_EQ(script->seen, 1) << "the lost write never went out";
  if (tc.syncBeforeRetry) {
    run(c->syncVault(sourceId));
    run(c->syncVault(targetId));
  }

  auto moved = run(c->moveItem(itemId, targetId, false, options));
  EXPECT_EQ(moved.item["id"], *options.newId);
  EXPECT_EQ(moved.vaultId, targetId);
  EXPECT_EQ(moved.item["fields"]["password"], "pw");
  EXPECT_EQ(c->items().count(itemId), 0u);
  EXPECT_EQ(titled(*c, "Moved"), 1u);

  auto fresh = makeClient();
  signInNewDevice(*fresh, email, key);
  ASSERT_EQ(titled(*fresh, "Moved"), 1u);
  ASSERT_EQ(fresh->items().count(*options.newId), 1u);
  EXPECT_EQ(fresh->items().at(*options.newId).vaultId, targetId);
}

INSTANTIATE_TEST_SUITE_P(Moves, LostAnswerTest,
                         ::testing::Values(LostAnswerCase{"CreateAnswerLost", "POST", true, false},
                                           LostAnswerCase{"CreateAnswerLostThenPolled", "POST", true, true},
                                           LostAnswerCase{"DeleteAnswerLost", "DELETE", false, false},
                                           LostAnswerCase{"DeleteAnswerLostThenPolled", "DELETE", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zqr::client::testing
