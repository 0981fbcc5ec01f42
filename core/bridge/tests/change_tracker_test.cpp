#include <gtest/gtest.h>

#include "bridge/change_tracker.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
std::vector<std::string> ids(const json& upserts) {
  std::vector<std::string> out;
  for (auto& u : upserts) out.push_back(u["id"]);
  return out;
}
}  // namespace

TEST(ChangeTracker, SendsOnlyWhatChangedSinceTheReadersVersion) {
  ChangeTracker t;
  std::map<std::string, json> many;
  for (int i = 0; i < 2000; ++i) many["item-" + std::to_string(i)] = {{"title", i}};
  t.replaceAll(many);
  auto first = t.delta(0);
  EXPECT_TRUE(first["full"]);
  EXPECT_EQ(first["upserts"].size(), 2000u);
  auto seen = first["version"].get<std::uint64_t>();

  // A poll that changes one item and deletes another.
  many["item-5"] = {{"title", "renamed"}};
  many.erase("item-9");
  t.replaceAll(many);
  auto d = t.delta(seen);
  EXPECT_FALSE(d["full"]);
  EXPECT_EQ(ids(d["upserts"]), std::vector<std::string>{"item-5"});
  EXPECT_EQ(d["removed"], json::array({"item-9"}));

  // Nothing changed: an empty answer, and an identical value is not a change.
  EXPECT_FALSE(t.upsert("item-5", {{"title", "renamed"}}));
  auto none = t.delta(d["version"]);
  EXPECT_TRUE(none["upserts"].empty());
  EXPECT_TRUE(none["removed"].empty());
}

TEST(ChangeTracker, AnEntryReaddedAfterRemovalIsAnUpsertNotARemoval) {
  ChangeTracker t;
  t.upsert("a", 1);
  auto v = t.version();
  t.remove("a");
  t.upsert("a", 2);
  auto d = t.delta(v);
  EXPECT_EQ(ids(d["upserts"]), std::vector<std::string>{"a"});
  EXPECT_TRUE(d["removed"].empty());
}

TEST(ChangeTracker, AnswersInFullWhenItCannotAnswerExactly) {
  ChangeTracker t(/*tombstoneLimit=*/2);
  for (auto id : {"a", "b", "c", "d", "e"}) t.upsert(id, id);
  auto old = t.version();
  for (auto id : {"a", "b", "c"}) t.remove(id);  // the first removal is forgotten
  auto d = t.delta(old);
  EXPECT_TRUE(d["full"]);
  EXPECT_EQ(ids(d["upserts"]), (std::vector<std::string>{"d", "e"}));
  // A version from the future (another tracker's, or from before a restart) is not trusted.
  EXPECT_TRUE(t.delta(t.version() + 5)["full"]);
  // After a reset (lock), a reader from before gets the new, empty contents in full.
  auto before = t.version();
  t.reset();
  auto afterReset = t.delta(before);
  EXPECT_TRUE(afterReset["full"]);
  EXPECT_TRUE(afterReset["upserts"].empty());
}
