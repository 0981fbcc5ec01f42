// Another account's vaults, items and files answer exactly as if they did not exist.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// The owner stores one item and one attachment, then the stranger calls the routes that name them,
// using a valid session of their own. The owner's view is read again at the end.
TEST(AccessTest, AnotherAccountsRecordsReadAsMissing) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test");
  Person stranger = signUp(server, "stranger@example.test");

  std::string itemId = crypto::newId(), fileId = crypto::newId();
  Json item = {{"id", itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + owner.vaultId + "/items", item, owner.token()).status, 200);
  std::string encrypted = crypto::toBase64(crypto::randomBytes(100));
  ASSERT_EQ(server
                .raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + owner.vaultId, encrypted, "text/plain",
                     {{"Authorization", "Bearer " + owner.token()}, {"X-File-Id", fileId}})
                .status,
            204);

  // The create case takes an unused id, so its 404 comes from the vault and not from a clash with
  // the stored item. The update carries revision 1, which the item got as the vault's first write.
  Json fresh = item;
  fresh["id"] = crypto::newId();
  Json update = item;
  update["revision"] = 1;
  struct Case {
    std::string method, path;
    Json body;
  };
  // The move names the stranger's own vault as destination, which leaves the file id as the one
  // foreign part.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/vaults/" + owner.vaultId + "/items?since=0", nullptr},
      {"POST", "/api/v1/vaults/" + owner.vaultId + "/items", fresh},
      {"PATCH", "/api/v1/vaults/" + owner.vaultId, {{"travelSafe", true}}},
      {"DELETE", "/api/v1/vaults/" + owner.vaultId, nullptr},
      {"PUT", "/api/v1/items/" + itemId, update},
      {"DELETE", "/api/v1/items/" + itemId, nullptr},
      {"GET", "/api/v1/items/" + itemId + "/versions", nullptr},
      {"GET", "/api/v1/files/" + fileId, nullptr},
      {"DELETE", "/api/v1/files/" + fileId, nullptr},
      {"POST", "/api/v1/files/move", {{"fileIds", {fileId}}, {"vaultId", stranger.vaultId}, {"itemId", crypto::newId()}}},
  };
  for (const auto &c : cases) {
    // A null body in the table means that no body is sent, not the JSON value null.
    std::optional<Json> body;
    if (!c.body.is_null()) body = c.body;
    Reply r = server.request(c.method, c.path, body, stranger.token());
    // A 403 would tell the stranger that the id is in use.
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path << ": " << r.body;
    EXPECT_EQ(r.json()["code"], "not_found") << c.method << " " << c.path;
  }
  // An upload into the owner's vault is refused the same way.
  Reply upload = server.raw("POST", "/api/v1/items/" + crypto::newId() + "/files?vault=" + owner.vaultId, encrypted,
                            "text/plain", {{"Authorization", "Bearer " + stranger.token()}, {"X-File-Id", crypto::newId()}});
  EXPECT_EQ(upload.status, 404);

  // Nothing of the owner's changed, and the stranger's list shows only their own vault.
  Json items = server.request("GET", "/api/v1/vaults/" + owner.vaultId + "/items", std::nullopt, owner.token()).json();
  // Item writes and deletions each take a revision, so a vault still at 1 shows that the refused
  // calls took none.
  EXPECT_EQ(items["revision"], 1);
  Json theirs = server.request("GET", "/api/v1/vaults", std::nullopt, stranger.token()).json()["vaults"];
  // The size is asserted first because the next line reads element 0.
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0]["id"], stranger.vaultId);
  // The attachment still opens, so the refused delete and move left it in place.
  EXPECT_EQ(server.request("GET", "/api/v1/files/" + fileId, std::nullopt, owner.token()).status, 200);
}

} // namespace
} // namespace zqr::server::testing
