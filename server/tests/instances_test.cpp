// Two service processes on one database and one data folder, as behind a load
// balancer: any instance answers any request, concurrent writes through both keep
// revisions exact, and an instance killed mid-burst loses nothing it acknowledged.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace zqr::server::testing {
namespace {

// Runs two service processes over shared state and drives one account through both, checking that
// what one instance accepts the other honours. The fixture signs a person up on one instance, and
// its request helpers take the instance to send through, so a test chooses the route per call.
// Each update names the revision it builds on, taken from the previous answer, so a missed or
// doubled write shows up as a wrong revision or a conflict. The budget test and the
// separate-folders test start their own pairs because they need other settings.
Json itemWrite(const std::string &id) {
  return {{"id", id}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}, {"trashed", false}};
}

class InstancesTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(a, "two@example.test"); }

  Reply create(const ServerProcess &via, const std::string &token, const std::string &id, const std::string &idem = {}) {
    return via.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(id), token, idem);
  }
  // The path is built from the body's own id, so the body must hold one, along with the revision
  // the change is based on.
  Reply update(const ServerProcess &via, const std::string &token, const Json &body) {
    return via.request("PUT", "/api/v1/items/" + body["id"].get<std::string>(), body, token);
  }
  // Tests pass 0 to list everything, or the revision from before a write to see what that write
  // changed.
  Json since(const ServerProcess &via, const std::string &token, std::int64_t revision) {
    return via
        .request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=" + std::to_string(revision), std::nullopt, token)
        .json();
  }
  static std::set<std::string> idsIn(const Json &listing) {
    std::set<std::string> ids;
    for (const auto &item : listing["items"]) ids.insert(item["id"].get<std::string>());
    return ids;
  }

  ServerProcess a;
  // Built from a, so it must stay declared after it: members are constructed in declaration order
  // and destroyed in reverse, which also ends b before a.
  ServerProcess b{a, {}};
  Person p;
};

TEST_F(InstancesTest, SignInOnOneAndSyncAndWriteThroughTheOtherAlternately) {
  // The challenge made by one instance is answered by the other.
  auto signedIn = signIn(a, p.email, p.srpX, p.device, &b);
  ASSERT_EQ(signedIn.reply.status, 200) << signedIn.reply.body;
  EXPECT_TRUE(signedIn.serverProofOk);
  Json session = signedIn.reply.json().at("session");
  std::string token = session.at("accessToken");

  // Round 0 reads through a and writes through b, round 1 reads through b and writes through a.
  // From round 1 on, the writer is the instance that did not make the previous write, so its
  // revision check must see the other's update.
  const ServerProcess *via[] = {&b, &a};
  std::string id = crypto::newId();
  Reply created = create(b, token, id);
  ASSERT_EQ(created.status, 200) << created.body;
  std::int64_t revision = created.json()["revision"];
  for (int round = 0; round < 6; ++round) {
    const ServerProcess &reader = *via[(round + 1) % 2];
    const ServerProcess &writer = *via[round % 2];
    Json seen = since(reader, token, 0);
    ASSERT_EQ(idsIn(seen).count(id), 1u) << "round " << round;
    Json body = itemWrite(id);
    body["revision"] = revision;
    Reply updated = update(writer, token, body);
    ASSERT_EQ(updated.status, 200) << "round " << round << ": " << updated.body;
    EXPECT_EQ(updated.json()["revision"], revision + 1);
    revision = updated.json()["revision"];
    EXPECT_EQ(updated.json()["encDetails"], body["encDetails"]);
  }

  // The session renews on the instance that did not make it, and the spent refresh
  // token is known as spent there too.
  Reply renewed = b.request("POST", "/api/v1/auth/refresh", Json{{"refreshToken", session.at("refreshToken")}});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  Reply reused = a.request("POST", "/api/v1/auth/refresh", Json{{"refreshToken", session.at("refreshToken")}});
  EXPECT_EQ(reused.status, 401);
}

TEST_F(InstancesTest, SignInFailuresCountAgainstOneBudgetAcrossInstances) {
  // The limit is a per-process argument, so both instances are given it.
  ServerProcess limitedA(std::vector<std::string>{"--signin-failures-per-account", "2"});
  ServerProcess limitedB(limitedA, {"--signin-failures-per-account", "2"});
  Person q = signUp(limitedA, "budget@example.test");
  // Random bytes in place of the real secret make the proof fail. One failure on each instance
  // makes 1 + 1 = 2, the limit; with separate counts each would stand at 1 and the next try would
  // get in.
  EXPECT_EQ(signIn(limitedA, q.email, crypto::randomBytes(32), q.device).reply.status, 401);
  EXPECT_EQ(signIn(limitedB, q.email, crypto::randomBytes(32), q.device).reply.status, 401);
  // Both failures are counted wherever the next try arrives, right password or not.
  Reply refused = signIn(limitedA, q.email, q.srpX, q.device, &limitedB).reply;
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_EQ(refused.json()["code"], "too_many_attempts");
}

TEST_F(InstancesTest, ConcurrentWritesToOneItemThroughBothGiveExactlyOneConflictAndNoLostWrite) {
  std::string id = crypto::newId();
  Reply created = create(a, p.token(), id);
  ASSERT_EQ(created.status, 200) << created.body;
  std::int64_t revision = created.json()["revision"];
  for (int round = 0; round < 10; ++round) {
    // Separate calls give each side its own envelopes, which lets the encDetails check below tell
    // whose write was kept.
    Json fromA = itemWrite(id), fromB = itemWrite(id);
    fromA["revision"] = revision;
    fromB["revision"] = revision;
    Reply ra, rb;
    // Both threads spin on this flag until it is set, so neither request gets a head start from
    // its thread being created first.
    std::atomic<bool> go{false};
    std::thread ta([&] {
      while (!go) std::this_thread::yield();
      ra = update(a, p.token(), fromA);
    });
    std::thread tb([&] {
      while (!go) std::this_thread::yield();
      rb = update(b, p.token(), fromB);
    });
    go = true;
    ta.join();
    tb.join();
    // Stops the test unless exactly one side won, since the choice of won and lost below depends
    // on it. Two accepted writes would sum to 2; the 409 count then rules out a loser that failed
    // for some other reason.
    ASSERT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.status << " " << rb.status;
    ASSERT_EQ((ra.status == 409) + (rb.status == 409), 1) << ra.body << rb.body;
    const Reply &won = ra.status == 200 ? ra : rb;
    const Json &winner = ra.status == 200 ? fromA : fromB;
    const Reply &lost = ra.status == 200 ? rb : ra;
    EXPECT_EQ(won.json()["revision"], revision + 1);
    // The loser is shown the winner's record, and both instances serve it.
    EXPECT_EQ(lost.json()["current"], won.json());
    for (const ServerProcess *via : {&a, &b}) {
      Json listed = since(*via, p.token(), revision);
      ASSERT_EQ(listed["items"].size(), 1u);
      EXPECT_EQ(listed["items"][0]["encDetails"], winner["encDetails"]);
      EXPECT_EQ(listed["items"][0]["revision"], revision + 1);
    }
    // The winner's revision is the base for the next race, so ten rounds move the item up by
    // exactly 10.
    revision += 1;
  }
}

TEST_F(InstancesTest, AnInstanceKilledDuringABurstLosesNothingItAcknowledged) {
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&] {
      while (!stop) {
        std::string id = crypto::newId();
        try {
          Reply r = create(b, p.token(), id, crypto::randomToken(16));
          // Only confirmed writes are recorded. One cut off by the kill may or may not have been
          // stored, and the test claims nothing about it.
          if (r.status == 200) {
            std::lock_guard lock(mutex);
            acknowledged.push_back(id);
          }
          // Counted after the id is recorded, so an answer included in the count already has its
          // id in the list.
          ++answered;
        } catch (const std::exception &) {
          // An exception leaving a thread's function would terminate the whole test program.
          return; // the instance is gone
        }
      }
    });
  }
  while (answered < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The kill comes before stop is set, so the writers are still sending when the process dies.
  b.kill9();
  stop = true;
  // Once the writers are joined, acknowledged can be read without the lock.
  for (auto &t : writers) t.join();

  ASSERT_GE(acknowledged.size(), 40u);
  std::set<std::string> stored = idsIn(since(a, p.token(), 0));
  for (const auto &id : acknowledged) EXPECT_EQ(stored.count(id), 1u) << id;
  // The survivor goes on writing: nothing was left locked by the dead instance.
  EXPECT_EQ(create(a, p.token(), crypto::newId()).status, 200);
}

// As on two machines: one PostgreSQL database and nothing else shared but the service
// secret, copied to each; attachments live in the database.
TEST(SeparateMachinesTest, AnAttachmentUploadedThroughOneInstanceDownloadsByteExactThroughTheOther) {
  if (testPostgresUrl().empty()) GTEST_SKIP() << "instances with separate data folders need PostgreSQL";
  ServerProcess a;
  ServerProcess b(ServerSetup{{}, [&](const std::filesystem::path &dir) {
                                // Needs a to be running already, because copy_file throws when the
                                // source file does not exist.
                                std::filesystem::copy_file(a.dataDir() / "server.key", dir / "server.key");
                              },
                              &a},
                  {});
  // With one shared folder, b could serve the file from disk and the test would prove nothing
  // about the database.
  ASSERT_NE(a.dataDir(), b.dataDir());
  Person p = signUp(a, "machines@example.test");
  auto signedIn = signIn(a, p.email, p.srpX, p.device, &b);
  ASSERT_EQ(signedIn.reply.status, 200) << signedIn.reply.body;
  const std::string token = signedIn.reply.json()["session"]["accessToken"];

  const std::string itemId = crypto::newId(), fileId = crypto::newId();
  const auto bytes = crypto::randomBytes(700000); // several chunks
  // The upload is base64 text, 933336 characters for 700000 bytes, while the download is compared
  // with the raw bytes.
  Reply uploaded = a.raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + p.vaultId, crypto::toBase64(bytes),
                         "text/plain", {{"Authorization", "Bearer " + token}, {"X-File-Id", fileId}});
  ASSERT_EQ(uploaded.status, 204) << uploaded.body;
  Reply downloaded = b.request("GET", "/api/v1/files/" + fileId, std::nullopt, token);
  ASSERT_EQ(downloaded.status, 200);
  EXPECT_EQ(downloaded.body, std::string(bytes.begin(), bytes.end()));
  // Shows that the upload left nothing in the folder of the instance that took it.
  EXPECT_TRUE(std::filesystem::is_empty(a.dataDir() / "files"));

  // Deletion must cross over as well: removed through b, the file is gone for a.
  ASSERT_EQ(b.request("DELETE", "/api/v1/files/" + fileId, std::nullopt, token).status, 204);
  EXPECT_EQ(a.request("GET", "/api/v1/files/" + fileId, std::nullopt, token).status, 404);
}

} // namespace
} // namespace zqr::server::testing
