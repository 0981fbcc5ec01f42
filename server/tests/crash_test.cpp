// A crash in the middle of a burst of item writes: the service is killed with SIGKILL
// while writers create and edit items, then started again on the same data. Every write
// it acknowledged must be there, byte for byte; every write sent with an idempotency key
// can be retried with it and then has happened exactly once.
#include "test_server.hpp"

#include "db/database.hpp"

#include "crypto/ids.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zqr::server::testing {
namespace {

struct Acknowledged {
  Json overview;
  Json details;
  std::int64_t revision = 0;
  // An edit sent but not answered when the service died: it may or may not have landed.
  std::optional<Json> unansweredDetails;
};

TEST(CrashTest, EveryAcknowledgedWriteSurvivesAKill9) {
  ServerProcess server;
  Person p = signUp(server, "crash@example.test");
  std::mutex mutex;
  std::map<std::string, Acknowledged> acknowledged;
  std::atomic<int> writes{0};
  std::atomic<bool> stop{false};

  auto writer = [&] {
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_read_timeout(5, 0);
    httplib::Headers headers = {{"Authorization", "Bearer " + p.token()}};
    // Bounded: the kill ends the loop long before the count does.
    for (int i = 0; i < 5000 && !stop; ++i) {
      std::string id = crypto::newId();
      Json body = {{"id", id},         {"encOverview", envelope(64)}, {"encDetails", envelope(512)},
                   {"keyVersion", 1}, {"trashed", false}};
      auto created = client.Post(("/api/v1/vaults/" + p.vaultId + "/items").c_str(), headers, body.dump(),
                                 "application/json");
      if (!created) return; // the service is gone
      if (created->status != 200) continue;
      std::int64_t revision = Json::parse(created->body)["revision"];
      {
        std::lock_guard lock(mutex);
        acknowledged[id] = {body["encOverview"], body["encDetails"], revision};
      }
      ++writes;
      // Every other item is edited once more right away.
      if (i % 2) continue;
      body["encDetails"] = envelope(512);
      body["revision"] = revision;
      {
        std::lock_guard lock(mutex);
        acknowledged[id].unansweredDetails = body["encDetails"];
      }
      auto edited = client.Put(("/api/v1/items/" + id).c_str(), headers, body.dump(), "application/json");
      if (!edited) return;
      std::lock_guard lock(mutex);
      acknowledged[id].unansweredDetails.reset();
      if (edited->status != 200) continue;
      acknowledged[id] = {body["encOverview"], body["encDetails"], Json::parse(edited->body)["revision"]};
      ++writes;
    }
  };
  std::thread a(writer), b(writer);
  // Kill once the burst is well under way.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (writes < 60 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.kill9();
  stop = true;
  a.join();
  b.join();
  ASSERT_GE(acknowledged.size(), 30u);

  server.restart();
  Reply listing = server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=0", std::nullopt, p.token());
  ASSERT_EQ(listing.status, 200) << listing.body;
  std::map<std::string, Json> stored;
  Json listed = listing.json();
  for (const auto &item : listed["items"]) stored[item["id"]] = item;
  for (const auto &[id, ack] : acknowledged) {
    auto it = stored.find(id);
    ASSERT_NE(it, stored.end()) << "acknowledged item " << id << " (revision " << ack.revision << ") is gone";
    EXPECT_EQ(it->second["encOverview"], ack.overview) << id;
    if (ack.unansweredDetails && it->second["encDetails"] == *ack.unansweredDetails) {
      EXPECT_GT(it->second["revision"].get<std::int64_t>(), ack.revision) << id;
      continue;
    }
    EXPECT_EQ(it->second["revision"], ack.revision) << id;
    EXPECT_EQ(it->second["encDetails"], ack.details) << id;
  }
  // The service takes writes again after the restart.
  Json next = {{"id", crypto::newId()}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1},
               {"trashed", false}};
  EXPECT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", next, p.token()).status, 200);
}

// One idempotent write as sent: retried after the restart with the same key and body.
struct SentWrite {
  std::string method, path, key;
  Json body;
  std::optional<Reply> answer; // the answer before the kill, when there was one
};

TEST(CrashTest, IdempotentWritesInFlightAtAKill9ReplayOrRunOnce) {
  ServerProcess server;
  Person p = signUp(server, "crash-idem@example.test");
  std::size_t writesMade = 0;
  // A few rounds of burst, kill, restart and retries: each kill catches a handful of writes
  // somewhere between arriving and being answered.
  for (int round = 0; round < 4; ++round) {
    std::mutex mutex;
    // Per item, its create and (for every other item) an edit, in the order sent.
    std::map<std::string, std::vector<SentWrite>> sent;
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    auto writer = [&, port = server.port()] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_read_timeout(5, 0);
      auto send = [&](const std::string &id, SentWrite write) -> std::optional<Reply> {
        {
          std::lock_guard lock(mutex);
          sent[id].push_back(write);
        }
        httplib::Headers headers = {{"Authorization", "Bearer " + p.token()}, {"Idempotency-Key", write.key}};
        auto res = write.method == "POST"
                       ? client.Post(write.path.c_str(), headers, write.body.dump(), "application/json")
                       : client.Put(write.path.c_str(), headers, write.body.dump(), "application/json");
        if (!res) return std::nullopt;
        Reply reply{res->status, res->body, {}};
        std::lock_guard lock(mutex);
        sent[id].back().answer = reply;
        ++answered;
        return reply;
      };
      // Bounded: the kill ends the loop long before the count does.
      for (int i = 0; i < 5000 && !stop; ++i) {
        std::string id = crypto::newId();
        Json body = {{"id", id},         {"encOverview", envelope(64)}, {"encDetails", envelope(512)},
                     {"keyVersion", 1}, {"trashed", false}};
        auto created = send(id, {"POST", "/api/v1/vaults/" + p.vaultId + "/items", crypto::newId(), body, {}});
        if (!created) return; // the service is gone
        if (created->status != 200 || i % 2) continue;
        body["encDetails"] = envelope(512);
        body["revision"] = created->json()["revision"];
        if (!send(id, {"PUT", "/api/v1/items/" + id, crypto::newId(), body, {}})) return;
      }
    };
    std::vector<std::thread> writers;
    for (int i = 0; i < 16; ++i) writers.emplace_back(writer);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answered < 80 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.kill9();
    stop = true;
    for (auto &w : writers) w.join();
    ASSERT_GE(answered.load(), 80);

    server.restart();
    for (const auto &[id, writes] : sent) {
      for (const auto &write : writes) {
        Reply retry = server.request(write.method, write.path, write.body, p.token(), write.key);
        // A repeat never finds its own earlier attempt half done ("in_progress"), nor in
        // its way ("conflict").
        ASSERT_EQ(retry.status, 200) << "round " << round << ", " << write.method << " " << id << ": " << retry.body;
        if (write.answer) {
          EXPECT_EQ(write.answer->status, 200) << write.answer->body;
          EXPECT_EQ(retry.headers.count("Idempotent-Replayed"), 1u) << write.method << " " << id;
          EXPECT_EQ(retry.json(), write.answer->json()) << write.method << " " << id;
        }
        ++writesMade;
      }
    }
  }
  // Each write happened once: one version per write, no more.
  auto db = openDatabase(server);
  auto st = db->query("SELECT COUNT(*) FROM item_versions v JOIN items i ON i.id = v.item_id WHERE i.vault_id = ?1",
                      p.vaultId);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(static_cast<std::size_t>(st.int64(0)), writesMade);
}

} // namespace
} // namespace zqr::server::testing
