// The vault list and private vaults: create, rename, nest, delete.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so each one starts its own server process
// and signs up again; no vault carries over between tests. SetUp needs the server member, which is
// constructed before it runs.
class VaultsTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(server, "vaults@example.test"); }
  // The caller chooses the id and the service answers 204, so the id is returned from here and not
  // read from the reply. EXPECT_EQ records a refusal without stopping, so the id comes back even
  // then.
  std::string create(const std::optional<std::string> &parent = std::nullopt) {
    std::string id = crypto::newId();
    Json body = {{"id", id}, {"encMeta", envelope()}, {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}};
    if (parent) body["parentId"] = *parent;
    Reply r = server.request("POST", "/api/v1/vaults", body, p.token());
    EXPECT_EQ(r.status, 204) << r.body;
    return id;
  }
  Json list() { return server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).json(); }
  // Fetches the list anew on each call, so a test sees what the service holds after its last
  // change. An id that is not listed gives a JSON null, which the deletion test relies on.
  Json find(const std::string &id) {
    Json all = list();
    for (const auto &v : all["vaults"])
      if (v["id"] == id) return v;
    return nullptr;
  }
  Reply patch(const std::string &id, const Json &body) {
    return server.request("PATCH", "/api/v1/vaults/" + id, body, p.token());
  }
  ServerProcess server;
  Person p;
};

TEST_F(VaultsTest, ListCarriesTheRecordsAndTheAccountState) {
  Json answer = list();
  EXPECT_EQ(answer["role"], "owner");
  EXPECT_EQ(answer["status"], "active");
  EXPECT_EQ(answer["work"], 0);
  EXPECT_EQ(answer["travel"], false);
  EXPECT_EQ(answer["escrow"], false);
  Json v = answer["vaults"][0];
  // Presence is checked apart from value because a field may be there and null, as parentId is for
  // a top-level vault.
  for (const char *field : {"id", "kind", "isPrimary", "travelSafe", "keyVersion", "revision", "perms", "parentId",
                            "encMeta", "wrappedKey"})
    EXPECT_TRUE(v.contains(field)) << field;
  EXPECT_EQ(v["kind"], "private");
  EXPECT_EQ(v["keyVersion"], 1);
}

TEST_F(VaultsTest, CreateAndEditAVault) {
  std::string id = create();
  Json v = find(id);
  EXPECT_EQ(v["isPrimary"], false);
  EXPECT_EQ(v["perms"], 255);
  EXPECT_TRUE(v["parentId"].is_null());

  Json meta = envelope();
  EXPECT_EQ(patch(id, {{"encMeta", meta}, {"travelSafe", true}}).status, 204);
  v = find(id);
  EXPECT_EQ(v["encMeta"], meta);
  EXPECT_EQ(v["travelSafe"], true);
}

TEST_F(VaultsTest, NestingMovesAndRefusesLoops) {
  // The declarators run from left to right, so each id exists before the next call uses it as
  // parent: a holds b, and b holds c.
  std::string a = create(), b = create(a), c = create(b);
  EXPECT_EQ(find(c)["parentId"], b);

  // Putting a under c would close the ring a, c, b, a. Comparing a with its direct parent alone
  // would miss this, as c is two levels down.
  Reply loop = patch(a, {{"parentId", c}});
  EXPECT_EQ(loop.status, 400);
  EXPECT_EQ(loop.json()["code"], "bad_parent");
  EXPECT_EQ(patch(a, {{"parentId", a}}).status, 400);

  // An explicit null moves the vault to the top, while an id that names no vault is refused.
  EXPECT_EQ(patch(c, {{"parentId", nullptr}}).status, 204);
  EXPECT_TRUE(find(c)["parentId"].is_null());
  EXPECT_EQ(patch(c, {{"parentId", crypto::newId()}}).status, 400);
}

TEST_F(VaultsTest, DeletingAVaultLiftsItsChildrenToTheTop) {
  std::string parent = create(), child = create(parent);
  // An item is posted to the parent so that the deletion is tried on a vault with both a child and
  // contents.
  Json item = {{"id", crypto::newId()}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  server.request("POST", "/api/v1/vaults/" + parent + "/items", item, p.token());
  EXPECT_EQ(server.request("DELETE", "/api/v1/vaults/" + parent, std::nullopt, p.token()).status, 204);
  EXPECT_TRUE(find(parent).is_null());
  EXPECT_TRUE(find(child)["parentId"].is_null());
  EXPECT_EQ(server.request("GET", "/api/v1/vaults/" + parent + "/items", std::nullopt, p.token()).status, 404);
}

TEST_F(VaultsTest, ThePrimaryVaultStays) {
  Reply r = server.request("DELETE", "/api/v1/vaults/" + p.vaultId, std::nullopt, p.token());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "primary_vault");
  EXPECT_FALSE(find(p.vaultId).is_null());
}

TEST_F(VaultsTest, AnIndividualAccountHasNoSharedVaultsAndKindsAreChecked) {
  Json body = {{"id", crypto::newId()}, {"encMeta", envelope()}, {"wrappedKey", "AAAA"}, {"kind", "shared"}};
  EXPECT_EQ(server.request("POST", "/api/v1/vaults", body, p.token()).status, 403);
  // The same body is sent again with another kind: "shared" is a known kind this account may not
  // create (403), "public" is no supported kind (400).
  body["kind"] = "public";
  Reply r = server.request("POST", "/api/v1/vaults", body, p.token());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "unsupported_kind");
}

} // namespace
} // namespace zqr::server::testing
