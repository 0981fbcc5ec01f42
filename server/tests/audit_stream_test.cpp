// The organisation's activity as a stream for audit tools (GET /v1/team/events): paged
// by cursor, every entry exactly once and in order while others keep writing, only the
// caller's organisation, administrators only.
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

namespace zqr::server::testing {
namespace {

// The entries of one page, one JSON object per line.
std::vector<Json> page(const ServerProcess &server, const Person &who, const std::string &since, int limit) {
  // An empty `since` starts at the first entry, which is how the test below begins.
  Reply r = server.request("GET", "/api/v1/team/events?since=" + since + "&limit=" + std::to_string(limit),
                           std::nullopt, who.token());
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.headers["Content-Type"].find("application/x-ndjson"), std::string::npos);
  std::vector<Json> out;
  // An empty body gives an empty vector, the sign for readOn that it has caught up.
  std::istringstream lines(r.body);
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  return out;
}

// Read straight from the table, so the expected set doesn't depend on the route being tested.
std::set<std::int64_t> activityIds(const ServerProcess &server, const std::string &teamId) {
  auto conn = openDatabase(server);
  auto st = conn->query("SELECT id FROM activity WHERE team_id = ?1", teamId);
  std::set<std::int64_t> ids;
  while (st.step()) ids.insert(st.int64(0));
  return ids;
}

TEST(AuditStreamTest, PagesByCursorGiveEveryEntryOnceInOrderWhileOthersWrite) {
  ServerProcess server;
  Person owner = signUp(server, "audit-owner@example.test", "business");
  Person member = joinTeam(server, owner, "audit-member@example.test");
  Person stranger = signUp(server, "audit-stranger@example.test", "business");
  const std::string teamId = server.request("GET", "/api/v1/team", std::nullopt, owner.token()).json()["team"]["id"];

  std::atomic<bool> done{false};
  // Writes in two organisations by turns, so ids of the stranger's entries fall between the
  // owner's and the owner's cursors have gaps to step over.
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) {
      server.request("POST", "/api/v1/team/groups", Json{{"name", "Group " + std::to_string(i)}, {"memberIds", Json::array()}},
                     owner.token());
      server.request("POST", "/api/v1/team/groups", Json{{"name", "Theirs"}, {"memberIds", Json::array()}},
                     stranger.token());
    }
    done = true;
  });
  std::vector<std::int64_t> seen;
  std::string cursor;
  // Reads pages of 7 until an empty one. The cursor lives outside the lambda, so the next call
  // goes on where this one stopped, and it stays put on an empty page because the return comes
  // before entries.back().
  auto readOn = [&] {
    for (;;) {
      auto entries = page(server, owner, cursor, 7);
      for (const auto &e : entries) {
        seen.push_back(std::stoll(e.at("cursor").get<std::string>()));
        EXPECT_TRUE(e.contains("action") && e.contains("at"));
        EXPECT_NE(e.value("targetName", ""), "Theirs") << "another organisation's entry";
      }
      if (entries.empty()) return;
      cursor = entries.back()["cursor"];
    }
  };
  int rounds = 0;
  for (; !done; ++rounds) readOn(); // while the writer goes on
  writer.join();
  // Picks up what was written between the last read and the writer's end.
  readOn();
  // More than one round shows that reading really overlapped with writing.
  EXPECT_GT(rounds, 1);

  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << "out of order or repeated";
  std::set<std::int64_t> unique(seen.begin(), seen.end());
  EXPECT_EQ(unique.size(), seen.size());
  // Rising ids rule out repeats and disorder; equality with the table rules out gaps and foreign
  // entries.
  EXPECT_EQ(unique, activityIds(server, teamId));

  Reply refused = server.request("GET", "/api/v1/team/events", std::nullopt, member.token());
  EXPECT_EQ(refused.status, 403);
  // The last value has 20 digits and exceeds the largest 64-bit integer, 9223372036854775807, so
  // it must be refused and not wrapped round.
  for (const char *bad : {"abc", "-1", "99999999999999999999"})
    EXPECT_EQ(server.request("GET", std::string("/api/v1/team/events?since=") + bad, std::nullopt, owner.token()).status,
              400)
        << bad;
}

} // namespace
} // namespace zqr::server::testing
