// The vault browser's commands against the real reference service: lists, searches and counts,
// the vault tree and collections, item state changes, versions, moves and copies, attachment
// download and the secret reads. A dispatcher core signs up through its own commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "bridge/client_holder.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/tests/service_core.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "items/otp.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
// Collection editing comes with the settings screens; until then tests save the preferences
// through the client. Registered in this test program only.
AsyncCommand savePrefs({.name = "test.savePrefs"}, [](std::shared_ptr<Call> call) {
  settle(call, holder(*call).client().savePrefs(call->args()["prefs"]));
});

class BrowseCommands : public zqr::bridge_testing::ServiceCoreTest {
 protected:
  void SetUp() override {
    startCore("zqr-bridge-browse");
    if (!IsSkipped()) signUpAnn();
  }

  // Saves a new item and answers its id.
  std::string add(const std::string& vaultId, json item) {
    if (!item.contains("id")) item["id"] = zqr::crypto::newId();
    if (!item.contains("type")) item["type"] = "login";
    return ok("saveItem", {{"vaultId", vaultId}, {"item", item}})["id"];
  }
  static json login(const std::string& title, const std::string& user, const std::string& password = "") {
    return {{"type", "login"}, {"title", title}, {"fields", {{"username", user}, {"password", password}}}};
  }
  std::vector<std::string> titles(const json& args) {
    std::vector<std::string> out;
    auto list = ok("itemList", args);
  for (const auto& r : list["rows"]) out.push_back(r["title"]);
    return out;
  }
  json entry(const std::string& id) { return ok("item", {{"itemId", id}}); }
};
}  // namespace

TEST_F(BrowseCommands, ListsFilterSearchSortAndCountTheVisibleItems) {
  const std::string work = ok("createVault", {{"name", "Work"}})["id"];
  const std::string team = ok("createVault", {{"name", "Team"}, {"parentId", work}})["id"];
  auto banana = login("Banana", "bob@fruit.example", "hunter-secret-77");
  banana["tags"] = {"work"};
  banana["fav"] = true;
  add(primary, banana);
  add(primary, login("apple", "al"));
  add(primary, login("Apple", "ann"));
  auto archived = login("Archived thing", "old");
  archived["archived"] = true;
  add(primary, archived);
  auto trashed = login("Trashed thing", "gone");
  trashed["archived"] = true;
  trashed["trashed"] = 1700000000000LL;
  add(primary, trashed);
  add(work, {{"type", "card"}, {"title", "Work card"}});
  add(team, login("Team wiki", "tw"));
  auto tagged = login("Work stuff", "ws");
  tagged["tags"] = {"Work", "work stuff"};
  add(team, tagged);
  // Saves stamp the time in milliseconds: the last one must not share the previous one's, or the
  // "updated" order below would be decided by the tie-break.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  add(primary, {{"type", "custom"}, {"title", "Locker"}, {"template", {{"id", "t1"}, {"name", "Gym"}, {"color", "#123456"}}}});

  // Name order in the locale: case variants next to each other.
  auto all = ok("itemList");
  EXPECT_EQ(all["label"], "All items");
  EXPECT_EQ(all["total"], 7);
  std::vector<std::string> names;
  for (const auto& r : all["rows"]) names.push_back(r["title"]);
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Apple", "Banana", "Locker", "Team wiki", "Work card", "Work stuff"}));

  // The light row never carries a secret, only whether one exists.
  auto row = all["rows"][2];
  EXPECT_EQ(row["subtitle"], "bob@fruit.example");
  EXPECT_EQ(row["copy"], (json{{"username", true}, {"password", true}, {"otp", false}}));
  EXPECT_EQ(row.dump().find("hunter-secret-77"), std::string::npos);

  struct Case {
    json args;
    std::vector<std::string> want;
    std::string label;
  };
  const std::vector<Case> cases = {
      {{{"filter", {{"k", "fav"}}}}, {"Banana"}, "Favorites"},
      {{{"filter", {{"k", "type"}, {"v", "card"}}}}, {"Work card"}, "Credit cards"},
      {{{"filter", {{"k", "type"}, {"v", "tpl:Gym"}}}}, {"Locker"}, "Gym"},
      {{{"filter", {{"k", "tag"}, {"v", "work"}}}}, {"Banana"}, "Tag: work"},  // exact tags only
      {{{"filter", {{"k", "archive"}}}}, {"Archived thing"}, "Archive"},
      {{{"filter", {{"k", "trash"}}}}, {"Trashed thing"}, "Recently deleted"},  // archived, then deleted
      {{{"filter", {{"k", "vault"}, {"v", work}}}}, {"Team wiki", "Work card", "Work stuff"}, "Work"},
      {{{"filter", {{"k", "vault"}, {"v", work}}}, {"directOnly", true}}, {"Work card"}, "Work"},
      {{{"filter", {{"k", "vault"}, {"v", "no-such-vault"}}}}, {}, "Vault"},
      {{{"search", "  "}}, {"apple", "Apple", "Banana", "Locker", "Team wiki", "Work card", "Work stuff"}, "All items"},
      {{{"search", "hunter-secret"}}, {}, "All items"},  // passwords are not searched
      {{{"search", "FRUIT"}}, {"Banana"}, "All items"},
      {{{"filter", {{"k", "trash"}}}, {"search", "thing"}}, {"Trashed thing"}, "Recently deleted"},
  };
  for (const auto& c : cases) {
    auto out = ok("itemList", c.args);
    std::vector<std::string> got;
    for (const auto& r : out["rows"]) got.push_back(r["title"]);
    EXPECT_EQ(got, c.want) << c.args.dump();
    EXPECT_EQ(out["label"], c.label) << c.args.dump();
    EXPECT_EQ(out["total"], c.want.size()) << c.args.dump();
  }

  // Typed one character at a time and back: each answer as a fresh search would give it.
  for (std::string typed : {"w", "wo", "wor", "work", "work ", "work s", "work", "wo", "", "t", "te"}) {
    auto fresh = titles({{"search", typed + " "}});  // the trailing space is trimmed: another query text
    EXPECT_EQ(titles({{"search", typed}}), fresh) << typed;
  }
  EXPECT_EQ(titles({{"search", "wor"}}), (std::vector<std::string>{"Banana", "Work card", "Work stuff"}));  // a tag

  // A window of the list and every id of it.
  auto window = ok("itemList", {{"offset", 2}, {"limit", 2}, {"ids", true}});
  EXPECT_EQ(window["total"], 7);
  EXPECT_EQ(window["offset"], 2);
  ASSERT_EQ(window["rows"].size(), 2u);
  EXPECT_EQ(window["rows"][0]["title"], "Banana");
  EXPECT_EQ(window["ids"].size(), 7u);
  EXPECT_EQ(window["ids"][2], window["rows"][0]["id"]);
  EXPECT_EQ(ok("itemList", {{"offset", 50}})["offset"], 7);
  EXPECT_EQ(call("itemList", {{"limit", -1}}).value["code"], "bad_arguments");
  EXPECT_EQ(ok("itemList", {{"sort", "updated"}, {"limit", 1}})["rows"][0]["title"], "Locker");  // newest first

  // Narrow search: titles holding the text first, kinds counted before one kind is chosen.
  auto narrow = ok("itemList", {{"search", "work"}, {"titleFirst", true}});
  names.clear();
  for (const auto& r : narrow["rows"]) names.push_back(r["title"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Work card", "Work stuff", "Banana"}));
  EXPECT_EQ(narrow["kinds"], (json::array({{{"type", "login"}, {"count", 2}}, {{"type", "card"}, {"count", 1}}})));
  auto cards = ok("itemList", {{"search", "work"}, {"titleFirst", true}, {"kind", "card"}});
  EXPECT_EQ(cards["total"], 1);
  EXPECT_EQ(cards["kinds"], narrow["kinds"]);

  auto counts = ok("sidebarCounts");
  EXPECT_EQ(counts["live"], 7);
  EXPECT_EQ(counts["fav"], 1);
  EXPECT_EQ(counts["archive"], 1);
  EXPECT_EQ(counts["trash"], 1);
  EXPECT_EQ(counts["types"], (json::array({{{"type", "login"}, {"label", "Login"}, {"count", 5}},
                                           {{"type", "card"}, {"label", "Credit card"}, {"count", 1}}})));
  EXPECT_EQ(counts["templates"], (json::array({{{"name", "Gym"}, {"count", 1}}})));
  EXPECT_EQ(counts["tags"], (json::array({{{"tag", "Work"}, {"count", 1}}, {{"tag", "work"}, {"count", 1}},
                                          {{"tag", "work stuff"}, {"count", 1}}})));

  auto tree = ok("vaultTree")["nodes"];
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0]["id"], primary);
  EXPECT_EQ(tree[0]["count"], 4);
  EXPECT_EQ(tree[1]["name"], "Work");
  EXPECT_EQ(tree[1]["ownCount"], 1);
  EXPECT_EQ(tree[1]["count"], 3);
  EXPECT_EQ(tree[1]["childCount"], 1);
  EXPECT_EQ(tree[2]["parentId"], work);
  EXPECT_EQ(tree[2]["depth"], 1);

  // Quick find: every vault, archived included, Recently deleted left out, newest first.
  auto found = ok("quickFind", {{"query", "thing"}})["rows"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["title"], "Archived thing");
  EXPECT_EQ(ok("quickFind")["rows"].size(), 8u);

  // Rows by id, in the order asked, without ids the client does not hold (recently used items).
  auto picked = ok("itemRows", {{"ids", {all["rows"][2]["id"], "gone", all["rows"][0]["id"]}}});
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0]["title"], "Banana");
  EXPECT_EQ(picked[1]["title"], "apple");

  // A saved change shows in the next read (the cached answers are dropped).
  auto apple = entry(all["rows"][1]["id"]);
  auto renamed = apple["item"];
  renamed["title"] = "Zucchini";
  ok("saveItem", {{"vaultId", primary}, {"item", renamed}, {"baseRevision", apple["revision"]}});
  EXPECT_EQ(titles({{"search", "zucc"}}), (std::vector<std::string>{"Zucchini"}));
  EXPECT_EQ(titles({{"limit", 1}, {"offset", 6}}), (std::vector<std::string>{"Zucchini"}));

  // A collection limits lists, counts and the tree to its vaults.
  ok("test.savePrefs", {{"prefs", {{"collections", json::array({{{"id", "c1"}, {"name", "Job"}, {"vaults", {work, team}}}})}}}});
  EXPECT_EQ(ok("collections"), (json{{"collections", json::array({{{"id", "c1"}, {"name", "Job"}, {"vaults", {work, team}}}})},
                                     {"active", nullptr}}));
  ok("setActiveCollection", {{"collectionId", "c1"}});
  EXPECT_EQ(ok("collections")["active"], "c1");
  EXPECT_EQ(titles({}), (std::vector<std::string>{"Team wiki", "Work card", "Work stuff"}));
  EXPECT_EQ(ok("sidebarCounts")["live"], 3);
  EXPECT_EQ(ok("vaultTree")["nodes"].size(), 2u);
  EXPECT_EQ(ok("vaultTree", {{"scope", "all"}})["nodes"].size(), 3u);
  EXPECT_EQ(ok("quickFind", {{"query", "banana"}})["rows"].size(), 1u);  // quick find ignores collections
  ok("setActiveCollection", {{"collectionId", nullptr}});
  EXPECT_EQ(ok("itemList")["total"], 7);
}

TEST_F(BrowseCommands, TrashRestoreArchiveStarAndPurge) {
  const std::string id = add(primary, login("Mail", "me"));
  auto first = entry(id);

  struct Step {
    std::string command;
    json extra;
    std::string listedUnder;
  };
  const std::vector<Step> steps = {
      {"favoriteItem", {{"fav", true}}, "fav"},       {"archiveItem", {{"archived", true}}, "archive"},
      {"trashItem", json::object(), "trash"},         {"restoreItem", json::object(), "archive"},
      {"archiveItem", {{"archived", false}}, "fav"},
  };
  for (const auto& s : steps) {
    json args = s.extra;
    args["itemId"] = id;
    auto saved = ok(s.command, args);
    EXPECT_EQ(saved["id"], id);
    EXPECT_EQ(ok("itemList", {{"filter", {{"k", s.listedUnder}}}})["total"], 1) << s.command;
  }
  EXPECT_EQ(entry(id)["item"]["trashed"], nullptr);

  // A change based on a revision another save has overtaken is refused with the newer entry.
  auto stale = call("trashItem", {{"itemId", id}, {"baseRevision", first["revision"]}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value["name"], "ConflictError");
  EXPECT_EQ(stale.value["current"]["id"], id);

  EXPECT_EQ(call("trashItem", {{"itemId", "missing"}}).value["code"], "not_found");
  EXPECT_EQ(call("archiveItem", {{"itemId", id}}).value["code"], "bad_arguments");

  // Emptying Recently deleted purges for good.
  ok("trashItem", {{"itemId", id}});
  const std::string keep = add(primary, login("Keep", "k"));
  EXPECT_EQ(ok("emptyTrash"), (json{{"deleted", 1}, {"skipped", 0}}));
  EXPECT_EQ(entry(id), nullptr);
  EXPECT_EQ(ok("itemVersions", {{"itemId", id}}), json::array());
  ok("deleteItem", {{"itemId", keep}});
  EXPECT_EQ(ok("sidebarCounts")["live"], 0);
}

TEST_F(BrowseCommands, VersionsAreListedAndOneCanBeRestored) {
  auto item = login("Bank", "me", "first-pw");
  item["id"] = zqr::crypto::newId();
  item["fav"] = true;
  add(primary, item);
  auto held = entry(item["id"]);
  auto next = held["item"];
  next["title"] = "Bank (new)";
  next["fields"]["password"] = "second-pw";
  ok("saveItem", {{"vaultId", primary}, {"item", next}});

  auto versions = ok("itemVersions", {{"itemId", item["id"]}});
  ASSERT_GE(versions.size(), 2u);
  json original;
  for (const auto& v : versions)
    if (v["item"]["title"] == "Bank") original = v;
  ASSERT_FALSE(original.is_null()) << versions.dump();
  EXPECT_FALSE(original["at"].get<std::string>().empty());

  auto restored = ok("restoreVersion", {{"itemId", item["id"]}, {"revision", original["revision"]}});
  EXPECT_EQ(restored["item"]["title"], "Bank");
  EXPECT_EQ(restored["item"]["fields"]["password"], "first-pw");
  EXPECT_EQ(restored["item"]["fav"], true);  // members outside the restored set are kept
  ASSERT_FALSE(restored["item"]["pwHistory"].empty());
  EXPECT_EQ(restored["item"]["pwHistory"].back()["v"], "second-pw");
  EXPECT_EQ(call("restoreVersion", {{"itemId", item["id"]}, {"revision", 999}}).value["message"],
            "That version is not available.");
}

TEST_F(BrowseCommands, MoveAndCopyBetweenVaultsWithAttachments) {
  const std::string other = ok("createVault", {{"name", "Other"}})["id"];
  auto item = login("Router", "admin");
  item["id"] = zqr::crypto::newId();
  auto file = ok("uploadAttachment", {{"vaultId", primary}, {"itemId", item["id"]}, {"name", "notes.txt"}, {"type", "text/plain"},
                                      {"base64", zqr::crypto::toBase64(zqr::crypto::textBytes("hello attachment"))}});
  EXPECT_EQ(file["size"], 16);  // the plain size
  EXPECT_EQ(call("uploadAttachment", {{"vaultId", primary}, {"itemId", item["id"]}, {"name", "x"}, {"base64", "%%"}})
                .value["code"],
            "bad_arguments");
  item["files"] = json::array({file});
  add(primary, item);

  auto copy = ok("moveItem", {{"itemId", item["id"]}, {"targetVaultId", other}, {"copy", true}});
  EXPECT_NE(copy["id"], item["id"]);
  EXPECT_EQ(copy["vaultId"], other);
  ASSERT_EQ(copy["item"]["files"].size(), 1u);
  EXPECT_NE(copy["item"]["files"][0]["id"], file["id"]);  // a copy's attachments are new files
  EXPECT_NE(entry(item["id"]), nullptr);

  const std::string newId = zqr::crypto::newId();
  auto moved = ok("moveItem", {{"itemId", item["id"]}, {"targetVaultId", other}, {"idem", "move-1"}, {"newId", newId}});
  EXPECT_EQ(moved["id"], newId);
  EXPECT_EQ(moved["item"]["files"][0]["id"], file["id"]);  // a move keeps them
  EXPECT_EQ(entry(item["id"]), nullptr);
  EXPECT_EQ(ok("itemList", {{"filter", {{"k", "vault"}, {"v", other}}}})["total"], 2);

  // Both moved and copied attachments still decrypt.
  for (const auto& e : {moved, copy}) {
    auto data = ok("downloadAttachment", {{"itemId", e["id"]}, {"fileId", e["item"]["files"][0]["id"]}});
    EXPECT_EQ(data["name"], "notes.txt");
    EXPECT_EQ(data["type"], "text/plain");
    EXPECT_EQ(data["size"], 16);
    auto bytes = zqr::crypto::fromBase64(data["base64"].get<std::string>());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello attachment");
  }

  // Written to a path the host chose, never over an existing file.
  auto path = dir / "saved.txt";
  auto saved = ok("downloadAttachment", {{"itemId", newId}, {"fileId", file["id"]}, {"path", path.string()}});
  EXPECT_EQ(saved["path"], path.string());
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello attachment");
  auto again = call("downloadAttachment", {{"itemId", newId}, {"fileId", file["id"]}, {"path", path.string()}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value["message"], "The file could not be saved: File exists.");

  EXPECT_EQ(call("downloadAttachment", {{"itemId", newId}, {"fileId", "nope"}}).value["code"], "not_found");
  EXPECT_EQ(call("downloadAttachment", {{"itemId", newId}, {"fileId", file["id"]}, {"path", "relative.txt"}}).value["code"],
            "bad_arguments");
  EXPECT_EQ(call("moveItem", {{"itemId", newId}, {"targetVaultId", "nowhere"}}).value["code"], "not_found");
  EXPECT_EQ(call("moveItem", {{"itemId", "gone"}, {"targetVaultId", primary}}).value["code"], "not_found");
}

TEST_F(BrowseCommands, LiveCodesAndQuickCopyComeFromTheHeldItem) {
  const std::string secret = "JBSWY3DPEHPK3PXP";
  auto item = login("Site", "", "pw-1");
  item["fields"]["email"] = "me@site.example";
  item["fields"]["otp"] = secret;
  item["custom"] = json::array({{{"label", "Backup"}, {"type", "otp"}, {"value", "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=8"}}});
  const std::string id = add(primary, item);

  const std::int64_t at = 1700000000000;
  auto code = ok("itemCode", {{"itemId", id}, {"timeMs", at}});
  EXPECT_EQ(code["code"], zqr::items::totpCode(secret, at)->code);
  EXPECT_EQ(code["formatted"].get<std::string>().size(), 7u);
  EXPECT_EQ(ok("itemCode", {{"itemId", id}, {"custom", 0}, {"timeMs", at}})["code"].get<std::string>().size(), 8u);
  EXPECT_EQ(ok("itemCode", {{"itemId", id}, {"custom", 5}}), nullptr);

  EXPECT_EQ(ok("copyText", {{"itemId", id}, {"what", "username"}})["text"], "me@site.example");

  // What the item view derives in the core: safe links, expiry days, the password's strength.
  auto facts = ok("itemFacts", {{"itemId", id}});
  EXPECT_EQ(facts["typeLabel"], "Login");
  EXPECT_EQ(facts["row"]["id"], id);
  EXPECT_LE(facts["strength"]["lvl"].get<int>(), 1);  // "pw-1" is weak
  EXPECT_TRUE(facts["links"].empty());
  EXPECT_EQ(ok("itemFacts", {{"itemId", "missing"}}), nullptr);
  EXPECT_EQ(ok("copyText", {{"itemId", id}, {"what", "password"}})["text"], "pw-1");
  EXPECT_EQ(ok("copyText", {{"itemId", id}, {"what", "otp"}})["text"].get<std::string>().size(), 6u);
  EXPECT_EQ(call("copyText", {{"itemId", id}, {"what", "notes"}}).value["code"], "bad_arguments");
  EXPECT_EQ(call("itemCode", {{"itemId", "missing"}}).value["code"], "not_found");

  // No logo for an unknown host is an answer, not an error.
  EXPECT_EQ(ok("siteIcon", {{"host", "no-such-host.invalid"}}), nullptr);
}

TEST_F(BrowseCommands, ReadsOfALockedClientAreEmpty) {
  add(primary, login("Something", "x"));
  ok("lock");
  EXPECT_EQ(ok("itemList")["total"], 0);
  EXPECT_EQ(ok("sidebarCounts")["live"], 0);
  EXPECT_EQ(ok("vaultTree")["nodes"], json::array());
  EXPECT_EQ(ok("quickFind")["rows"], json::array());
  EXPECT_EQ(call("trashItem", {{"itemId", "x"}}).value["code"], "locked");
}

// A bulk operation repeats a write whose answer it never saw with the same `idem`: the service
// answers the first result instead of refusing the stale revision or writing twice.
TEST_F(BrowseCommands, ARepeatedSaveWithTheSameIdemIsAnsweredOnce) {
  const std::string id = add(primary, login("Bank", "ann"));
  const auto before = entry(id);
  json changed = before["item"];
  changed["archived"] = true;
  const json args = {{"vaultId", primary}, {"item", changed}, {"baseRevision", before["revision"]}, {"idem", "bulk-1"}};
  auto first = ok("saveItem", args);
  auto again = call("saveItem", args);
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["revision"], first["revision"]);
  // Without the key, the same stale write is a conflict.
  json noKey = args;
  noKey.erase("idem");
  EXPECT_FALSE(call("saveItem", noKey).ok);
}

// The service stopped: the core unlocks from the device's replica, says so in its state, keeps
// the changes made meanwhile (an edit, a trash) and sends them when the service is back.
TEST_F(BrowseCommands, WithTheServiceStoppedTheReplicaOpensAndChangesWaitForIt) {
  const std::string id = add(primary, login("Attic", "me", "dusty-9"));
  const std::string accountId = ok("state")["accountId"];
  const auto replica = dir / ("replica-" + accountId + ".json");
  auto eventually = [](const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15); std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  };
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(replica);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(id) != std::string::npos;
  }));
  ok("lock");

  service->stop();
  auto wrong = call("unlock", {{"accountId", accountId}, {"password", "not it"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value["code"], "bad_credentials") << wrong.value.dump();
  ok("unlock", {{"accountId", accountId}, {"password", "correct horse battery staple"}});
  auto state = ok("state");
  EXPECT_EQ(state["offline"], true);
  EXPECT_GT(state["lastSync"].get<std::int64_t>(), 0);
  EXPECT_EQ(entry(id)["item"]["fields"]["password"], "dusty-9");

  auto edited = entry(id)["item"];
  edited["title"] = "Attic (east)";
  ok("saveItem", {{"vaultId", primary}, {"item", edited}});
  ok("trashItem", {{"itemId", id}});
  EXPECT_EQ(ok("state")["pendingChanges"], 1) << "the trash joins the waiting edit";
  EXPECT_EQ(ok("itemList", {{"filter", {{"k", "trash"}}}})["total"], 1);

  service->start();
  ASSERT_TRUE(eventually([&] {
    auto now = ok("state");
    return now["offline"] == false && now["pendingChanges"] == 0;
  })) << ok("state").dump();
  // What the service now holds, read back by a fresh sync of the vault.
  ok("lock");
  ok("unlock", {{"accountId", accountId}, {"password", "correct horse battery staple"}});
  EXPECT_EQ(ok("state")["offline"], false);
  auto back = entry(id);
  EXPECT_EQ(back["item"]["title"], "Attic (east)");
  EXPECT_EQ(back["trashed"], true);
}
