// Malformed requests are refused with a 4xx and an error body, never a 500.
#include "test_server.hpp"

#include "crypto/ids.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// gtest builds a new fixture for each test, so each has its own server, account and log. Checks
// that something is absent from the log or the item list therefore cover that test's requests
// alone.
class BadInputTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(server, "bad@example.test"); }
  ServerProcess server;
  Person p;
};

TEST_F(BadInputTest, MalformedBodiesGetACodeAndASentence) {
  std::string items = "/api/v1/vaults/" + p.vaultId + "/items";
  // The base body for the item cases. The two helpers below copy it and alter one field, so a
  // refusal can be traced to that field.
  Json good = {{"id", crypto::newId()}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  auto without = [&](const char *field) {
    Json j = good;
    j.erase(field);
    return j.dump();
  };
  auto with = [&](const char *field, Json value) {
    Json j = good;
    j[field] = std::move(value);
    return j.dump();
  };
  struct Case {
    std::string method, path, body;
    int status;
    std::string code;
  };
  // Two rows probe the nesting limit from both sides: 65 bare brackets, and 64 brackets inside a
  // field, which the enclosing object brings to 65 levels. Both must fail as bad_json, before the
  // field itself is judged. An empty refresh body, in contrast, counts as a missing field and not
  // as bad JSON.
  const std::vector<Case> cases = {
      {"POST", items, "{not json", 400, "bad_json"},
      {"POST", items, "[1,2,3]", 400, "bad_json"},
      {"POST", items, without("encDetails"), 400, "missing_field"},
      {"POST", items, with("id", "not-a-uuid"), 400, "bad_field"},
      {"POST", items, with("keyVersion", "one"), 400, "bad_field"},
      {"POST", items, with("keyVersion", -1), 400, "bad_field"},
      {"POST", items, with("keyVersion", 0), 400, "bad_field"},
      {"POST", items, std::string(65, '[') + std::string(65, ']'), 400, "bad_json"},
      {"POST", items, with("encDetails", Json::parse(std::string(64, '[') + std::string(64, ']'))), 400, "bad_json"},
      {"POST", items, with("encDetails", {{"v", 1}, {"n", "%%%"}, {"c", "AAAA"}}), 400, "bad_field"},
      {"POST", items, with("encDetails", "a string"), 400, "bad_field"},
      {"POST", "/api/v1/auth/srp/init", "{}", 400, "missing_field"},
      {"POST", "/api/v1/auth/srp/init", R"({"email": 5})", 400, "bad_field"},
      {"POST", "/api/v1/auth/srp/verify", R"({"challengeId":"x","A":"***","M1":"AAAA","device":{}})", 400,
       "bad_base64"},
      {"POST", "/api/v1/auth/register", R"({"accountId":"nope"})", 400, "bad_field"},
      {"POST", "/api/v1/auth/refresh", "", 400, "missing_field"},
      {"PUT", "/api/v1/me/prefs", R"({"encBlob": {"v": 1}})", 400, "bad_field"},
      {"PATCH", "/api/v1/me", R"({"name": "   "})", 400, "bad_name"},
      {"POST", "/api/v1/files/move", R"({"fileIds": "x", "vaultId": "v", "itemId": "i"})", 400, "bad_field"},
  };
  for (const auto &c : cases) {
    // Sent raw so that text which is not JSON goes out unchanged. The valid token keeps a sign-in
    // refusal from hiding the check on the body.
    Reply r = server.raw(c.method, c.path, c.body, "application/json", {{"Authorization", "Bearer " + p.token()}});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 80) << ": " << r.body;
    EXPECT_EQ(r.json()["code"], c.code) << c.method << " " << c.path << " " << c.body.substr(0, 80);
    // The empty default makes a missing detail fail the same way as an empty one, without an
    // exception.
    EXPECT_FALSE(r.json().value("detail", "").empty());
  }
  // A body over the limit is refused from its Content-Length and its connection closed
  // unread, so a client that sends it all anyway may see the close rather than the 413.
  try {
    // 1048586 spaces, ten bytes over 1 MiB.
    Reply r = server.raw("POST", items, std::string(1024 * 1024 + 10, ' '), "application/json",
                         {{"Authorization", "Bearer " + p.token()}});
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.json()["code"], "too_large");
  } catch (const std::runtime_error &) {
  }
  // Holds whether or not the client saw the 413, since the server logs the refusal either way.
  // This is the check that still counts when the catch above was taken.
  EXPECT_NE(server.log().find("POST /api/v1/vaults/{vaultId}/items 413"), std::string::npos);

  // No request above reached the database with a half-made record.
  Json all = server.request("GET", items + "?since=0", std::nullopt, p.token()).json();
  // The cases aimed at the item route used a real vault and a valid token, so a record stored in
  // spite of its refusal would be listed here.
  EXPECT_TRUE(all["items"].empty());
  // The spaces on both sides match a status standing alone, not the digits 500 inside a longer
  // number.
  EXPECT_EQ(server.log().find(" 500 "), std::string::npos);
}

TEST_F(BadInputTest, AddressesAndParametersOutsideTheRoutes) {
  struct Case {
    std::string method, path;
    int status;
  };
  // The two breach rows fail for different reasons: XYZ12 has five characters but not all are hex
  // digits, while ABCDEF is all hex but six long. The last row expects 405 and not 404 because the
  // path exists for another method.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/nothing-here", 404},
      {"GET", "/api/v1/vaults/" + p.vaultId + "/items?since=-1", 400},
      {"GET", "/api/v1/vaults/" + p.vaultId + "/items?since=abc", 400},
      {"GET", "/api/v1/vaults/not-a-vault/items", 404},
      {"GET", "/api/v1/breach/XYZ12", 400},
      {"GET", "/api/v1/breach/ABCDEF", 400},
      {"PUT", "/api/v1/vaults", 405},
  };
  for (const auto &c : cases) {
    Reply r = server.request(c.method, c.path, std::nullopt, p.token());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
    EXPECT_TRUE(r.json().contains("code")) << c.path;
  }
}

TEST_F(BadInputTest, ErrorsNeverCarrySqlOrInternals) {
  // Reuses the id of the vault made at sign-up to force a collision in storage, the point where
  // database wording could most easily reach the reply.
  Reply r = server.request("POST", "/api/v1/vaults", Json{{"id", p.vaultId}, {"encMeta", envelope()}, {"wrappedKey", "AAAA"}},
                           p.token());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["code"], "id_taken");
  // The search is case-sensitive, which is why both SQL and sqlite are listed.
  for (const char *word : {"SQL", "sqlite", "constraint", "UNIQUE", "exception"})
    EXPECT_EQ(r.body.find(word), std::string::npos) << word;
}

TEST_F(BadInputTest, TheRequestLogHoldsNoTokensOrAddresses) {
  server.request("GET", "/api/v1/me", std::nullopt, p.token());
  server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items", std::nullopt, p.token());
  std::string log = server.log();
  // These two matches come first to prove that the requests were logged. Without them, the absence
  // checks below would also pass on an empty log.
  EXPECT_NE(log.find("GET /api/v1/me 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/v1/vaults/{vaultId}/items 200"), std::string::npos) << "route patterns, not paths";
  EXPECT_EQ(log.find(p.token()), std::string::npos);
  EXPECT_EQ(log.find(p.session["refreshToken"].get<std::string>()), std::string::npos);
  EXPECT_EQ(log.find("bad@example.test"), std::string::npos);
  // The second request carried this id in its path, so its absence shows that the pattern was
  // logged in place of the address.
  EXPECT_EQ(log.find(p.vaultId), std::string::npos);
}

} // namespace
} // namespace zqr::server::testing
