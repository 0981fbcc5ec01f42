// Idempotency-Key: a repeat gets the first answer, even with a body encrypted afresh;
// a repeat while the first still runs gets "in_progress"; a key reused on another
// route is refused.
#include "test_server.hpp"

#include "crypto/ids.hpp"

#include <gtest/gtest.h>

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

TEST_F(IdempotencyTest, RepeatWhileTheFirstStillRunsIsInProgress) {
  // A first request that is still running leaves its claim in the store; make one the
  // way the service does, by sending a request and then marking its key as running.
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
