// The HTTP transport against hostile and careless callers, over real loopback sockets:
// framing two parsers could read differently, large bodies from callers without a
// session, pipelined requests, callers that trickle their headers or hold connections
// idle, the connection caps, and floods of headers or brackets whose memory the service
// must give back.
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace zqr::server::testing {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Under AddressSanitizer freed memory is held in quarantine on purpose, so what the
// service gives back cannot be read from its size there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryReturns = false;
#else
constexpr bool kMemoryReturns = true;
#endif

// The n-th of many loopback addresses, so each attacker counts as a caller of its own.
std::string callerAddress(int n) {
  return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(2 + n % 250);
}

std::string healthRequest(const std::string &extra = {}) {
  return "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

std::string signInStart(const std::string &framing, const std::string &body) {
  return "POST /api/v1/auth/srp/init HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + framing +
         "\r\n" + body;
}

// Waits until the service's memory is at most `limit` bytes, for up to five seconds;
// answers the last reading.
std::size_t residentAtMost(const ServerProcess &server, std::size_t limit) {
  std::size_t now = residentBytes(server.pid());
  for (int i = 0; i < 50 && now > limit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = residentBytes(server.pid());
  }
  return now;
}

TEST(TransportTest, AmbiguousOrOversizedFramingIsRefusedAndTheConnectionClosed) {
  ServerProcess server;
  Person p = signUp(server, "framing@example.test");
  const std::string body = R"({"email":"a@b.c"})";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  std::string manyFields, bigField = "X-Big: " + std::string(33 * 1024, 'a') + "\r\n";
  for (int i = 0; i < 101; ++i) manyFields += "X-F" + std::to_string(i) + ": v\r\n";
  std::string hundredFields;
  for (int i = 0; i < 98; ++i) hundredFields += "X-F" + std::to_string(i) + ": v\r\n"; // with Host: 99
  struct Case {
    const char *what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"Content-Length and Transfer-Encoding", signInStart(length + "Transfer-Encoding: chunked\r\n", body), 400},
      {"two different lengths", signInStart(length + "Content-Length: 99\r\n", body), 400},
      {"a folded header line", healthRequest("X-Folded: a\r\n b\r\n"), 400},
      {"NUL in a header value", healthRequest(std::string("X-Nul: a\0b\r\n", 12)), 400},
      {"a transfer coding other than chunked", signInStart("Transfer-Encoding: gzip\r\n", body), 400},
      {"chunked not the last coding", signInStart("Transfer-Encoding: chunked, gzip\r\n", body), 400},
      {"more than 100 header fields", healthRequest(manyFields), 431},
      {"a header block over 32 KiB", healthRequest(bigField), 431},
      {"a chunk larger than any body the service takes",
       "POST /api/v1/items/x/files HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
       "Authorization: Bearer " + p.token() + "\r\n\r\n7fffffff\r\n",
       413},
      // A chunked body to a route that wants its length is refused from the head.
      {"a chunked sign-in", signInStart("Transfer-Encoding: chunked\r\n", "11\r\n" + body + "\r\n0\r\n\r\n"), 411},
      // What is well formed passes.
      {"the same length twice", signInStart(length + length, body), 200},
      {"100 header fields", healthRequest(hundredFields + "X-Last: v\r\n"), 200},
  };
  for (const auto &c : cases) {
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);
    std::string answer = conn.readAnswer();
    EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
    if (c.status >= 400) {
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
      EXPECT_TRUE(conn.closedWithin(5)) << c.what;
    }
  }
  // The transport's own refusals are in the request log too.
  EXPECT_NE(server.log().find("- (transport) 400"), std::string::npos);
  EXPECT_NE(server.log().find("- (transport) 431"), std::string::npos);
}

TEST(TransportTest, ALargeBodyWithoutAValidSessionIsRefusedBeforeItIsRead) {
  ServerProcess server;
  const std::string upload = "POST /api/v1/items/" + std::string(36, 'a') + "/files?vault=v HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: text/plain\r\nX-File-Id: f\r\n";
  for (const std::string &framing : {std::string("Content-Length: 5000000\r\n"), std::string("Transfer-Encoding: chunked\r\n")})
    for (const std::string &auth : {std::string(), std::string("Authorization: Bearer not-a-session\r\n")}) {
      RawConnection conn(server.port());
      // Not one byte of the body is sent: the answer comes from the head alone.
      conn.send(upload + framing + auth + "\r\n");
      std::string answer = conn.readAnswer();
      EXPECT_EQ(statusOf(answer), 401) << framing << auth << answer;
      EXPECT_NE(answer.find("unauthorized"), std::string::npos) << answer;
    }
}

TEST(TransportTest, PipelinedRequestsAreAnsweredInOrder) {
  ServerProcess server;
  RawConnection conn(server.port());
  ASSERT_TRUE(conn.connected());
  const std::string body = R"({"email":"pipe@example.test"})";
  // Three requests in one write: the second has a body, the third names no route.
  conn.send(healthRequest() + signInStart("Content-Length: " + std::to_string(body.size()) + "\r\n", body) +
            "GET /api/v1/nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + healthRequest());
  std::string first = conn.readAnswer(), second = conn.readAnswer(), third = conn.readAnswer(),
              fourth = conn.readAnswer();
  EXPECT_EQ(statusOf(first), 200);
  EXPECT_NE(first.find(R"("status":"ok")"), std::string::npos) << first;
  EXPECT_EQ(statusOf(second), 200);
  EXPECT_NE(second.find("challengeId"), std::string::npos) << second;
  EXPECT_EQ(statusOf(third), 404);
  EXPECT_EQ(statusOf(fourth), 200);
  // The connection stays open for more.
  conn.send(healthRequest());
  EXPECT_EQ(statusOf(conn.readAnswer()), 200);
}

TEST(TransportTest, SlowAndIdleCallersLeaveAFreshSignInWorking) {
  ServerProcess server({"--header-timeout", "3", "--body-timeout", "3"});
  Person p = signUp(server, "fresh@example.test");
  // Three kinds of attacker, 200 of each, each from an address of its own: header
  // tricklers, connections that say nothing, and bodies declared but never sent.
  std::vector<std::unique_ptr<RawConnection>> tricklers, silent, bodiless;
  for (int i = 0; i < 200; ++i) {
    tricklers.push_back(std::make_unique<RawConnection>(server.port(), callerAddress(i)));
    silent.push_back(std::make_unique<RawConnection>(server.port(), callerAddress(200 + i)));
    bodiless.push_back(std::make_unique<RawConnection>(server.port(), callerAddress(400 + i)));
    ASSERT_TRUE(tricklers.back()->connected() && silent.back()->connected() && bodiless.back()->connected());
    tricklers.back()->send("GET /api/health HTTP/1.1\r\n");
    bodiless.back()->send(signInStart("Content-Length: 100\r\n", "{"));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int round = 0; round < 100 && !done; ++round) {
      for (auto &t : tricklers) t->send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  // While they hold on, a fresh caller signs in and syncs.
  SignInResult in = signIn(server, p.email, p.srpX, p.device);
  EXPECT_EQ(in.reply.status, 200) << in.reply.body;
  EXPECT_TRUE(in.serverProofOk);
  EXPECT_EQ(server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).status, 200);
  // Every attacker is let go once its deadline passes, the tricklers still trickling.
  for (auto *group : {&tricklers, &silent, &bodiless})
    for (auto &c : *group) EXPECT_TRUE(c->closedWithin(10));
  done = true;
  trickle.join();
}

TEST(TransportTest, ConnectionCapsMakeRoomFromTheIdleAndRefuseOneAddressPastItsShare) {
  ServerProcess server({"--max-connections", "20", "--max-connections-per-address", "5"});
  // Twenty keep-alive callers, four per address, each answered and then idle.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port(), callerAddress(i / 4)));
    ASSERT_TRUE(idle.back()->send(healthRequest()));
    ASSERT_EQ(statusOf(idle.back()->readAnswer()), 200) << i;
  }
  // At the cap, a newcomer is served and the connection idle longest is closed for it.
  RawConnection late(server.port(), callerAddress(100));
  late.send(healthRequest());
  EXPECT_EQ(statusOf(late.readAnswer()), 200);
  EXPECT_TRUE(idle.front()->closedWithin(5));

  // One address past its share is refused at once, others are not.
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 5; ++i) crowd.push_back(std::make_unique<RawConnection>(server.port(), callerAddress(101)));
  for (auto &c : crowd) {
    c->send(healthRequest());
    EXPECT_EQ(statusOf(c->readAnswer()), 200);
  }
  RawConnection sixth(server.port(), callerAddress(101));
  std::string refused = sixth.readAnswer();
  EXPECT_EQ(statusOf(refused), 503) << refused;
  EXPECT_NE(refused.find("Retry-After"), std::string::npos);
  EXPECT_TRUE(sixth.closedWithin(5));
}

TEST(TransportTest, HeaderFloodsAndNestingBombsGiveTheirMemoryBack) {
  ServerProcess server;
  Person p = signUp(server, "bomb@example.test");
  ASSERT_EQ(server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).status, 200);
  const std::size_t before = residentBytes(server.pid());
  ASSERT_GT(before, 0u);

  // Eight callers without a session, each set to send a million header lines: they
  // stop once the service answers.
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "X-Flood: aaaaaaaa\r\n";
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i)
    senders.emplace_back([&, i] {
      RawConnection conn(server.port(), callerAddress(i), 15);
      conn.send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
      for (int part = 0; part < 1000 && !conn.readable() && conn.send(lines); ++part) {
      }
      if (statusOf(conn.readAnswer()) == 431) ++refused;
    });
  for (auto &t : senders) t.join();
  EXPECT_EQ(refused, 8);
  if (kMemoryReturns) {
    EXPECT_LE(residentAtMost(server, before + 64 * kMiB), before + 64 * kMiB);
  }

  // Signed in: 32 bodies of brackets just under the body limit, sent at once.
  const std::string brackets(1048000, '[');
  senders.clear();
  std::atomic<int> badJson{0};
  for (int i = 0; i < 32; ++i)
    senders.emplace_back([&] {
      Reply r = server.raw("PUT", "/api/v1/me/prefs", brackets, "application/json",
                           {{"Authorization", "Bearer " + p.token()}});
      if (r.status == 400 && r.json()["code"] == "bad_json") ++badJson;
    });
  for (auto &t : senders) t.join();
  EXPECT_EQ(badJson, 32);
  if (kMemoryReturns) {
    EXPECT_LE(residentAtMost(server, before + 64 * kMiB), before + 64 * kMiB);
  }
}

} // namespace
} // namespace zqr::server::testing
