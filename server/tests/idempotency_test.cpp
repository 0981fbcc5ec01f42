// Idempotency-Key: a repeat gets the first answer, even with a body encrypted afresh;
// repeats sent at once run the change once; a claim left by an earlier service answers
// "in_progress"; a key reused on another route is refused; stored answers pack small and
// come back exactly.
#include "test_server.hpp"

#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"
#include "http/idempotency.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zqr::server::testing {
namespace {

class IdempotencyTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(server, "idem@example.test"); }
  Json itemBody(const std::string &id) {
    return {{"id", id}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}, {"trashed", false}};
  }
  std::int64_t vaultRevision() {
    return server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).json()["vaults"][0]["revision"];
  }
  ServerProcess server;
  Person p;
};

TEST_F(IdempotencyTest, RepeatWithTheSameKeyReplaysTheAnswerWithoutWritingTwice) {
  Json body = itemBody(crypto::newId());
  std::string path = "/api/v1/vaults/" + p.vaultId + "/items";
  Reply first = server.request("POST", path, body, p.token(), "key-1");
  ASSERT_EQ(first.status, 200) << first.body;
  Reply repeat = server.request("POST", path, body, p.token(), "key-1");
  EXPECT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.json(), first.json());
  EXPECT_EQ(vaultRevision(), 1);

  // Without a key (or with a new one) the same body is a new request: here a conflict.
  EXPECT_EQ(server.request("POST", path, body, p.token(), "key-2").status, 409);
}

TEST_F(IdempotencyTest, StoredRefusalsReplayToo) {
  std::string id = crypto::newId();
  server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemBody(id), p.token());
  Json stale = itemBody(id);
  stale["revision"] = 7;
  Reply first = server.request("PUT", "/api/v1/items/" + id, stale, p.token(), "put-key");
  Reply repeat = server.request("PUT", "/api/v1/items/" + id, stale, p.token(), "put-key");
  EXPECT_EQ(first.status, 409);
  EXPECT_EQ(repeat.status, 409);
  EXPECT_EQ(repeat.json(), first.json());
}

TEST_F(IdempotencyTest, RetryEncryptedAfreshReplaysTheFirstAnswer) {
  // A retry after a lost answer carries the same key but new ciphertext (a new nonce):
  // it is the same change, so it gets the first answer and writes nothing.
  std::string id = crypto::newId();
  std::string path = "/api/v1/vaults/" + p.vaultId + "/items";
  Reply first = server.request("POST", path, itemBody(id), p.token(), "retry-key");
  ASSERT_EQ(first.status, 200) << first.body;
  Reply retry = server.request("POST", path, itemBody(id), p.token(), "retry-key");
  EXPECT_EQ(retry.status, 200) << retry.body;
  EXPECT_EQ(retry.json(), first.json());
  EXPECT_EQ(retry.headers["Idempotent-Replayed"], "true");
  EXPECT_EQ(vaultRevision(), 1);
}

TEST_F(IdempotencyTest, KeyReusedOnAnotherRouteIsRefused) {
  std::string id = crypto::newId();
  server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemBody(id), p.token(), "same-key");
  Json update = itemBody(id);
  update["revision"] = 1;
  struct Case {
    const char *method;
    std::string path;
  };
  for (const Case &c : {Case{"PUT", "/api/v1/items/" + id}, Case{"DELETE", "/api/v1/items/" + id}}) {
    Reply other = server.request(c.method, c.path, c.method == std::string("PUT") ? std::optional<Json>(update)
                                                                                   : std::nullopt,
                                 p.token(), "same-key");
    EXPECT_EQ(other.status, 422) << c.method;
    EXPECT_EQ(other.json()["code"], "idempotency_mismatch");
  }
  EXPECT_EQ(vaultRevision(), 1);
}

TEST_F(IdempotencyTest, KeysBelongToOneAccount) {
  Person q = signUp(server, "other@example.test");
  Reply mine = server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemBody(crypto::newId()),
                              p.token(), "shared-key");
  Reply theirs = server.request("POST", "/api/v1/vaults/" + q.vaultId + "/items", itemBody(crypto::newId()),
                                q.token(), "shared-key");
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(theirs.status, 200);
  EXPECT_NE(theirs.json()["vaultId"], mine.json()["vaultId"]);
}

TEST_F(IdempotencyTest, RepeatsSentAtOnceRunTheChangeOnce) {
  std::string path = "/api/v1/vaults/" + p.vaultId + "/items";
  Json body = itemBody(crypto::newId());
  std::int64_t before = vaultRevision();
  std::vector<Reply> replies(8);
  std::vector<std::thread> senders;
  for (auto &reply : replies)
    senders.emplace_back([&] { reply = server.request("POST", path, body, p.token(), "same-time"); });
  for (auto &t : senders) t.join();
  int replayed = 0;
  for (const auto &reply : replies) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), replies[0].json());
    replayed += static_cast<int>(reply.headers.count("Idempotent-Replayed"));
  }
  EXPECT_EQ(replayed, 7);
  EXPECT_EQ(vaultRevision(), before + 1);
}

TEST(IdempotentAnswers, PackSmallAndComeBackExactly) {
  crypto::initSodium();
  Json record = {{"id", crypto::newId()}, {"encOverview", envelope(64)}, {"encDetails", envelope(512)},
                 {"revision", 7},         {"keyVersion", 1},             {"trashed", false}};
  const std::string recordText = record.dump();
  struct Case {
    std::string body;
    bool smaller;
  } cases[] = {
      {recordText, true},
      {"", false},
      {"not json at all", false},
      {R"({"emailed":true,"email":"a@example.test","link":"https://example.test/join#token"})", false},
      {R"({"word":"testtest","padded":"YWJjZA==","loose":"YR==","n":1.5,"big":12345678901234})", false},
      {R"([{"c":"q83vEjRWeJq8"},["AAECAwQFBgcICQoL"],null])", false},
      {R"({ "spaced" : 1 })", false},
  };
  for (const auto &c : cases) {
    auto packed = http::packAnswer(c.body);
    EXPECT_EQ(http::unpackAnswer(packed), c.body);
    if (c.smaller) {
      EXPECT_LT(packed.size() * 5, c.body.size() * 4) << c.body; // base64 text is 4 for 3 bytes
    }
  }
}

TEST_F(IdempotencyTest, ClaimLeftRunningByAnEarlierServiceIsInProgress) {
  // A service from before claims were committed with their answers left a claim behind
  // when it died; make one by sending a request and then marking its key as running.
  std::string path = "/api/v1/vaults/" + p.vaultId + "/items";
  Json body = itemBody(crypto::newId());
  server.request("POST", path, body, p.token(), "slow-key");
  sql(server, "UPDATE idempotency SET state = 'running', status = NULL, body = NULL WHERE idem_key = 'slow-key'");

  Reply repeat = server.request("POST", path, body, p.token(), "slow-key");
  EXPECT_EQ(repeat.status, 409);
  EXPECT_EQ(repeat.json()["code"], "in_progress");
}

} // namespace
} // namespace zqr::server::testing
