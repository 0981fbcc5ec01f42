// The editor's Save against the real service: a plain save, a conflict merged and saved on the
// newer revision, a conflict on the same member handed back unsaved, and the password history.
#include "client/edited_save.hpp"
#include "client/tests/client_fixture.hpp"

namespace zqr::client::testing {
namespace {

using Outcome = EditedSave::Outcome;

class EditedSaveTest : public ClientFixture {
 protected:
  // An item saved, then changed by "another device" (`theirs` applied to it) before this edit saves.
  struct Race {
    std::shared_ptr<VaultClient> client;
    std::string vaultId;
    ItemEntry base, newer;
  };
  Race race(const std::string& who, const std::string& title, const std::function<void(Json&)>& theirs) {
    Race r{makeClient(), "", {}, {}};
    signUp(*r.client, uniqueEmail(who));
    r.vaultId = r.client->primaryVault()->id;
    r.base = run(r.client->saveItem(r.vaultId, login(title, "one")));
    Json changed = r.base.item;
    theirs(changed);
    r.newer = run(r.client->saveItem(r.vaultId, changed));
    return r;
  }
};

TEST_F(EditedSaveTest, ANewItemIsSavedWithoutABase) {
  auto a = makeClient();
  signUp(*a, uniqueEmail("ada"));
  const auto vaultId = a->primaryVault()->id;
  auto out = run(saveEditedItem(a, {.vaultId = vaultId, .item = login("Mail", "pw0")}));
  ASSERT_EQ(out.outcome, Outcome::Saved);
  ASSERT_TRUE(out.entry);
  EXPECT_EQ(a->items().at(out.entry->item["id"]).item["title"], "Mail");
}

TEST_F(EditedSaveTest, ChangesOnBothSidesToDifferentMembersAreMergedAndSavedOnTheNewerRevision) {
  auto [a, vaultId, base, newer] = race("grace", "Router", [](Json& item) { item["notes"] = "changed elsewhere"; });

  auto mine = base.item;
  mine["title"] = "Router (home)";
  mine["fields"]["password"] = "two";
  auto out = run(saveEditedItem(a, {.vaultId = vaultId, .item = mine, .base = base}));
  ASSERT_EQ(out.outcome, Outcome::Merged);
  ASSERT_TRUE(out.entry);
  EXPECT_GT(out.entry->revision, newer.revision);
  const auto& held = a->items().at(base.item["id"]).item;
  EXPECT_EQ(held["title"], "Router (home)");
  EXPECT_EQ(held["notes"], "changed elsewhere");
  EXPECT_EQ(held["fields"]["password"], "two");
  // The password this edit replaced is kept in the history.
  ASSERT_TRUE(held.contains("pwHistory") && !held["pwHistory"].empty());
  EXPECT_EQ(held["pwHistory"].back()["v"], "one");
}

TEST_F(EditedSaveTest, BothSidesChangingTheSameMemberIsHandedBackUnsavedWithTheNewerEntry) {
  auto [a, vaultId, base, newer] = race("hedy", "Bank", [](Json& item) { item["title"] = "Bank (theirs)"; });

  auto mine = base.item;
  mine["title"] = "Bank (mine)";
  auto out = run(saveEditedItem(a, {.vaultId = vaultId, .item = mine, .base = base}));
  ASSERT_EQ(out.outcome, Outcome::Conflicts);
  EXPECT_EQ(out.conflicts, std::vector<std::string>{"title"});
  EXPECT_EQ(out.merged["title"], "Bank (mine)");
  ASSERT_TRUE(out.current);
  EXPECT_EQ(out.current->revision, newer.revision);
  EXPECT_FALSE(out.entry);
  EXPECT_EQ(a->items().at(base.item["id"]).item["title"], "Bank (theirs)");

  // Saving the reviewed merge on the newer entry goes through.
  auto again = run(saveEditedItem(a, {.vaultId = vaultId, .item = out.merged, .base = out.current}));
  EXPECT_EQ(again.outcome, Outcome::Saved);
  EXPECT_EQ(a->items().at(base.item["id"]).item["title"], "Bank (mine)");
}

}  // namespace
}  // namespace zqr::client::testing
