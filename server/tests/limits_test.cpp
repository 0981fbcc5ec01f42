// Abuse limits: budgets of e-mailed codes, sign-ins started and failed (429 with Retry-After),
// body limits applied before the body is read, idle connections that give their thread
// back, the attachment quota, TLS for SMTP with a password, codes stored under the
// service key. Each test sets its limit small on the command line.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zqr::server::testing {
namespace {

Json wrongCodeFor(const std::string &code) { return Json{{"code", code == "000000" ? "111111" : "000000"}}; }

void expectRefusedForAWhile(const Reply &r, const std::string &code) {
  EXPECT_EQ(r.status, 429) << r.body;
  EXPECT_EQ(r.json()["code"], code);
  EXPECT_NE(r.json().value("detail", "").find("Try again in "), std::string::npos) << r.body;
  ASSERT_TRUE(r.headers.count("Retry-After")) << r.body;
  EXPECT_GT(std::stoi(r.headers.at("Retry-After")), 0);
}

// A connected loopback socket with a receive time limit.
int connectTo(int port, int timeoutSeconds = 5) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string readSome(int fd) {
  char buffer[4096];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// One whole HTTP answer (headers and a Content-Length body) from the socket.
std::string readAnswer(int fd) {
  std::string answer;
  for (std::string part; !(part = readSome(fd)).empty();) {
    answer += part;
    auto end = answer.find("\r\n\r\n");
    auto length = answer.find("Content-Length: ");
    if (end == std::string::npos || length == std::string::npos) continue;
    if (answer.size() >= end + 4 + std::stoul(answer.substr(length + 16))) break;
  }
  return answer;
}

TEST(CodeLimitTest, ANewCodeDoesNotResetTheAccountsBudgetOfWrongGuesses) {
  ServerProcess server({"--code-failure-limit", "3"});
  Person p = signUp(server, "codes@example.test");
  auto send = [&] { return server.request("POST", "/api/v1/me/verify-email/send", Json::object(), p.token()); };
  auto verify = [&](const Json &body) { return server.request("POST", "/api/v1/me/verify-email", body, p.token()); };

  ASSERT_EQ(send().status, 204);
  std::string code = codeIn(*latestMail(server.outbox(), p.email));
  EXPECT_EQ(verify(wrongCodeFor(code)).status, 400);
  EXPECT_EQ(verify(wrongCodeFor(code)).status, 400);
  ASSERT_EQ(send().status, 204); // a fresh code: its own count starts again, the account's does not
  code = codeIn(*latestMail(server.outbox(), p.email));
  EXPECT_EQ(verify(wrongCodeFor(code)).status, 400);
  // The budget is spent: even the right code waits.
  expectRefusedForAWhile(verify(Json{{"code", code}}), "too_many_attempts");
}

TEST(CodeLimitTest, DeviceCodesShareTheAccountsBudget) {
  ServerProcess server({"--code-failure-limit", "2"});
  Person p = signUp(server, "device-codes@example.test");
  for (int round = 0; round < 2; ++round) {
    Device laptop = newDevice();
    Json pending = signIn(server, p.email, p.srpX, laptop).reply.json()["deviceVerification"];
    std::string code = codeIn(*latestMail(server.outbox(), p.email));
    Json body = {{"pendingId", pending["pendingId"]}, {"code", wrongCodeFor(code)["code"]}, {"device", laptop.json()}};
    Reply wrong = server.request("POST", "/api/v1/auth/device/verify", body);
    EXPECT_EQ(wrong.status, 400) << round;
    if (round == 1) {
      body["code"] = code;
      expectRefusedForAWhile(server.request("POST", "/api/v1/auth/device/verify", body), "too_many_attempts");
    }
  }
}

TEST(CodeLimitTest, CodesMailedPerAccountAreLimited) {
  ServerProcess server({"--code-send-limit", "2"});
  Person p = signUp(server, "sends@example.test");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(server.request("POST", "/api/v1/me/verify-email/send", Json::object(), p.token()).status, 204);
  std::size_t mailed = mailCount(server.outbox());
  expectRefusedForAWhile(server.request("POST", "/api/v1/me/close/start", Json::object(), p.token()),
                         "too_many_requests");
  EXPECT_EQ(mailCount(server.outbox()), mailed);
}

TEST(CodeLimitTest, CodesAreStoredUnderTheServiceKeyNotAsAPlainHash) {
  ServerProcess server;
  Person p = signUp(server, "hashed@example.test");
  ASSERT_EQ(server.request("POST", "/api/v1/me/verify-email/send", Json::object(), p.token()).status, 204);
  std::string code = codeIn(*latestMail(server.outbox(), p.email));
  auto db = openDatabase(server);
  auto st = db->query("SELECT code_hash FROM email_codes");
  ASSERT_TRUE(st.step());
  crypto::Bytes stored = st.blob(0);

  // Without the service key, the six digits cannot be searched for in a copy of the
  // database: the stored value is no plain hash of the code with its owner...
  std::string owner = p.accountId + "|verify_email|" + code;
  EXPECT_NE(stored, crypto::sha256(crypto::textBytes("zqr-code|" + owner)));
  EXPECT_NE(stored, crypto::sha256(crypto::textBytes(owner)));
  // ...but an HMAC under the key kept in the data directory.
  std::ifstream keyFile(server.dataDir() / "server.key", std::ios::binary);
  crypto::SecretBytes key((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
  auto mac = crypto::hmacSha256(key, crypto::textBytes("email-code|" + owner));
  EXPECT_EQ(stored, crypto::Bytes(mac.begin(), mac.end()));
}

TEST(SignInLimitTest, FailedSignInsPerAddressWaitWithRetryAfter) {
  ServerProcess server({"--signin-failures-per-account", "2"});
  Person p = signUp(server, "guessed@example.test");
  Person q = signUp(server, "bystander@example.test");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(signIn(server, p.email, crypto::randomBytes(32), p.device).reply.status, 401);
  // The right password waits too, or guessing would only slow down.
  expectRefusedForAWhile(signIn(server, p.email, p.srpX, p.device).reply, "too_many_attempts");
  EXPECT_EQ(signIn(server, q.email, q.srpX, q.device).reply.status, 200);

  // An address without an account reads the same, so the refusal tells nothing.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(signIn(server, "nobody@example.test", crypto::randomBytes(32), p.device).reply.status, 401);
  expectRefusedForAWhile(signIn(server, "nobody@example.test", crypto::randomBytes(32), p.device).reply,
                         "too_many_attempts");
}

TEST(SignInLimitTest, FailedSignInsPerCallerAddressWait) {
  ServerProcess server({"--signin-failures-per-ip", "3"});
  Person p = signUp(server, "spray@example.test");
  for (const char *email : {"a@example.test", "b@example.test", "c@example.test"})
    EXPECT_EQ(signIn(server, email, crypto::randomBytes(32), p.device).reply.status, 401);
  expectRefusedForAWhile(signIn(server, p.email, p.srpX, p.device).reply, "too_many_attempts");
}

Reply startSignIn(const ServerProcess &server, const std::string &email, const std::string &forwardedFor = {}) {
  httplib::Headers headers;
  if (!forwardedFor.empty()) headers.emplace("X-Forwarded-For", forwardedFor);
  return server.raw("POST", "/api/v1/auth/srp/init", Json{{"email", email}}.dump(), "application/json", headers);
}

std::int64_t storedChallenges(const ServerProcess &server) {
  auto db = openDatabase(server);
  auto st = db->query("SELECT COUNT(*) FROM signin_challenges");
  return st.step() ? st.int64(0) : -1;
}

TEST(SignInLimitTest, SignInsStartedPerCallerAddressAndPerAccountWait) {
  {
    ServerProcess server({"--signin-starts-per-ip", "3"});
    Person p = signUp(server, "starter@example.test");
    for (const char *email : {"a@example.test", "b@example.test", "starter@example.test"})
      EXPECT_EQ(startSignIn(server, email).status, 200) << email;
    expectRefusedForAWhile(startSignIn(server, "c@example.test"), "too_many_requests");
    expectRefusedForAWhile(startSignIn(server, p.email), "too_many_requests");
  }
  {
    // Per address asked about: an address with an account and one without read the same.
    ServerProcess server({"--signin-starts-per-account", "2"});
    Person p = signUp(server, "flooded@example.test");
    for (const std::string &email : {p.email, std::string("ghost@example.test")}) {
      for (int i = 0; i < 2; ++i) EXPECT_EQ(startSignIn(server, email).status, 200) << email;
      expectRefusedForAWhile(startSignIn(server, email), "too_many_requests");
    }
    EXPECT_EQ(startSignIn(server, "bystander@example.test").status, 200);
  }
}

// Stand-in challenges take no room, so no number of them can fill the service's cap of
// open challenges and block other people's sign-ins; they are spent once, like real ones.
TEST(SignInLimitTest, AddressesWithoutAnAccountGetChallengesThatAreNotStored) {
  ServerProcess server;
  Person p = signUp(server, "real@example.test");
  std::vector<Json> standIns;
  for (int i = 0; i < 30; ++i) {
    Reply r = startSignIn(server, "nobody" + std::to_string(i) + "@example.test");
    ASSERT_EQ(r.status, 200) << r.body;
    standIns.push_back(r.json());
  }
  EXPECT_EQ(storedChallenges(server), 0);
  Json real = startSignIn(server, p.email).json();
  EXPECT_EQ(storedChallenges(server), 1);
  // The ids look alike: neither tells whether the address has an account.
  EXPECT_NEAR(real["challengeId"].get<std::string>().size(),
              standIns[0]["challengeId"].get<std::string>().size(), 8u);

  for (const Json &challenge : {standIns[0], real}) {
    Json body = {{"challengeId", challenge["challengeId"]},
                 {"A", challenge["B"]},
                 {"M1", "AAAA"},
                 {"device", p.device.json()}};
    Reply first = server.request("POST", "/api/v1/auth/srp/verify", body);
    EXPECT_EQ(first.status, 401) << first.body;
    EXPECT_EQ(first.json()["code"], "bad_credentials");
    Reply again = server.request("POST", "/api/v1/auth/srp/verify", body);
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(again.json()["code"], "challenge_expired");
  }
  // An id the service never made is no challenge either.
  Json forged = {{"challengeId", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                 {"A", real["B"]},
                 {"M1", "AAAA"},
                 {"device", p.device.json()}};
  EXPECT_EQ(server.request("POST", "/api/v1/auth/srp/verify", forged).json()["code"], "challenge_expired");
  EXPECT_EQ(signIn(server, p.email, p.srpX, p.device).reply.status, 200);
}

// Behind a load balancer every caller has the balancer's address. Its X-Forwarded-For is
// believed only when the peer is a configured proxy, and only up to the first hop that is
// not one (what is left of it the caller may have written).
TEST(SignInLimitTest, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> forwarded; // the header of each start, in order
    std::vector<int> statuses;
  } cases[] = {
      // No proxy trusted: the header is ignored and every start is the peer's.
      {{}, {"203.0.113.1", "203.0.113.2", "203.0.113.3"}, {200, 200, 429}},
      // The peer is trusted: each forwarded caller has a budget of its own.
      {{"--trusted-proxy", "127.0.0.1"}, {"203.0.113.1", "203.0.113.2", "203.0.113.1", "203.0.113.1"},
       {200, 200, 200, 429}},
      // A caller's own entries left of the proxy's do not buy a fresh budget.
      {{"--trusted-proxy", "127.0.0.1"},
       {"198.51.100.1, 203.0.113.9", "198.51.100.2, 203.0.113.9", "198.51.100.3,203.0.113.9"},
       {200, 200, 429}},
      // Hops through proxies that are trusted too lead back to the caller.
      {{"--trusted-proxy", "127.0.0.1,10.0.0.5"}, {"203.0.113.7, 10.0.0.5", "203.0.113.8, 10.0.0.5", "203.0.113.7"},
       {200, 200, 200}},
  };
  for (const Case &c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--signin-starts-per-ip", "2"});
    ServerProcess server(args);
    for (std::size_t i = 0; i < c.forwarded.size(); ++i) {
      Reply r = startSignIn(server, "caller" + std::to_string(i) + "@example.test", c.forwarded[i]);
      EXPECT_EQ(r.status, c.statuses[i]) << (c.args.empty() ? "untrusted" : c.args[1]) << " " << c.forwarded[i];
    }
  }
}

TEST(InvitationLimitTest, InvitationsArePerAdministratorAndPerOrganisation) {
  ServerProcess server({"--invites-per-inviter", "2", "--invites-per-team", "3"});
  Person owner = signUp(server, "owner@example.test", "business");
  Person admin = joinTeam(server, owner, "admin@example.test", "admin"); // the owner's first
  confirmEmail(server, owner);
  confirmEmail(server, admin);
  auto invite = [&](const Person &who, const std::string &email) {
    return server.request("POST", "/api/v1/team/invitations", Json{{"email", email}}, who.token());
  };
  EXPECT_EQ(invite(owner, "one@example.test").status, 200);
  const auto mailsBefore = mailCount(server.outbox());
  expectRefusedForAWhile(invite(owner, "two@example.test"), "too_many_requests");
  EXPECT_EQ(invite(admin, "three@example.test").status, 200); // the organisation's third
  expectRefusedForAWhile(invite(admin, "four@example.test"), "too_many_requests");
  EXPECT_EQ(mailCount(server.outbox()), mailsBefore + 1);     // nothing mailed when refused
}

// A budget is checked and counted in one step: requests sent at once cannot all pass the
// check before any of them is counted.
TEST(ParallelLimitTest, RequestsSentAtOnceDoNotOvershootABudget) {
  ServerProcess server({"--signin-failures-per-account", "3", "--share-requests-per-ip", "3"});
  Person p = signUp(server, "parallel@example.test");
  struct Case {
    const char *what;
    std::function<int()> send; // one request; its status
    int passing;               // the status of a request within the budget
  } cases[] = {
      {"failed sign-ins", [&] { return signIn(server, p.email, crypto::randomBytes(32), p.device).reply.status; }, 401},
      {"share-link requests", [&] { return server.request("GET", "/api/v1/s/" + crypto::newId()).status; }, 404},
  };
  for (const Case &c : cases) {
    std::vector<std::thread> senders;
    std::mutex mutex;
    std::vector<int> statuses;
    for (int i = 0; i < 16; ++i)
      senders.emplace_back([&] {
        int status = c.send();
        std::lock_guard lock(mutex);
        statuses.push_back(status);
      });
    for (auto &t : senders) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.passing), 3) << c.what;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 13) << c.what;
  }
}

TEST(BodyLimitTest, AnOversizedBodyIsRefusedFromItsHeadersBeforeItIsSent) {
  ServerProcess server({"--max-body-kib", "4"});
  struct Case {
    const char *target;
    std::size_t declared;
  };
  // Sign-in routes take 16 KiB; signed-in JSON routes the configured limit.
  for (const Case &c : {Case{"/api/v1/auth/srp/init", 17 * 1024}, Case{"/api/v1/me/prefs", 5 * 1024}}) {
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    std::string head = std::string("PUT ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (std::string(c.target) == "/api/v1/auth/srp/init") head = "POST" + head.substr(3);
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(c.declared) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // Not one byte of the body is sent: the answer must come from the headers alone.
    std::string answer = readAnswer(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << c.target << ": " << answer;
    EXPECT_NE(answer.find("too_large"), std::string::npos) << answer;
  }
  // A chunked body gives no length up front: the small routes refuse it from the headers
  // too, instead of reading it up to the largest limit of any route first.
  for (const char *target : {"/api/v1/auth/srp/init", "/api/v1/auth/register"}) {
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    std::string head = std::string("POST ") + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    std::string answer = readAnswer(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 411", 0), 0u) << target << ": " << answer;
    EXPECT_NE(answer.find("length_required"), std::string::npos) << answer;
  }
  // Within the limits, the same routes work.
  Person p = signUp(server, "small@example.test");
  Json prefs = {{"encBlob", envelope(2000)}};
  EXPECT_EQ(server.request("PUT", "/api/v1/me/prefs", prefs, p.token()).status, 204);
  prefs["encBlob"] = envelope(5000);
  EXPECT_EQ(server.request("PUT", "/api/v1/me/prefs", prefs, p.token()).status, 413);
}

TEST(ConnectionLimitTest, IdleKeepAliveConnectionsGiveTheirThreadsBack) {
  ServerProcess server({"--threads", "2", "--keep-alive-timeout", "1"});
  // Two callers take both threads and then say nothing more.
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < 2; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
    idle.back()->set_keep_alive(true);
    ASSERT_EQ(idle.back()->Get("/api/health")->status, 200);
  }
  httplib::Client late("127.0.0.1", server.port());
  late.set_read_timeout(10, 0);
  auto started = std::chrono::steady_clock::now();
  auto res = late.Get("/api/health");
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(waited, 5.0);
}

TEST(QuotaTest, UploadsPastTheAccountsStorageQuotaAreRefused) {
  ServerProcess server({"--storage-quota-mib", "1"});
  Person p = signUp(server, "quota@example.test");
  std::string itemId = crypto::newId();
  auto upload = [&](const std::string &fileId, std::size_t bytes) {
    return server.raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + p.vaultId,
                      crypto::toBase64(crypto::randomBytes(bytes)), "text/plain",
                      {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", fileId}});
  };
  std::string first = crypto::newId();
  ASSERT_EQ(upload(first, 600 * 1024).status, 204);
  Reply over = upload(crypto::newId(), 600 * 1024);
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.json()["code"], "storage_full");
  // The same file sent again replaces itself: it counts once.
  EXPECT_EQ(upload(first, 700 * 1024).status, 204);

  // Uploads sent at once are checked against the quota one after another: 300 KiB are left,
  // so of eight 100 KiB uploads three fit.
  std::vector<std::thread> senders;
  std::atomic<int> stored{0}, full{0};
  for (int i = 0; i < 8; ++i)
    senders.emplace_back([&] {
      int status = upload(crypto::newId(), 100 * 1024).status;
      (status == 204 ? stored : full) += status == 204 || status == 413 ? 1 : 0;
    });
  for (auto &t : senders) t.join();
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(full, 5);
}

// A fake SMTP relay at the network boundary: it answers the commands of one session
// without offering STARTTLS and records what it was told.
class FakeSmtpRelay {
public:
  FakeSmtpRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSmtpRelay() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

private:
  void serve() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      say(fd, "220 fake ESMTP\r\n");
      bool inData = false;
      std::string pending;
      for (std::string chunk; !(chunk = readSome(fd)).empty();) {
        {
          std::lock_guard lock(mutex_);
          heard_ += chunk;
        }
        pending += chunk;
        for (auto eol = pending.find("\r\n"); eol != std::string::npos; eol = pending.find("\r\n")) {
          std::string line = pending.substr(0, eol);
          pending.erase(0, eol + 2);
          if (inData) {
            if (line == ".") {
              inData = false;
              say(fd, "250 queued\r\n");
            }
          } else if (line.rfind("EHLO", 0) == 0) {
            say(fd, "250-fake\r\n250 AUTH PLAIN LOGIN\r\n");
          } else if (line == "DATA") {
            inData = true;
            say(fd, "354 go on\r\n");
          } else if (line == "QUIT") {
            say(fd, "221 bye\r\n");
          } else {
            say(fd, line.rfind("AUTH", 0) == 0 ? "235 ok\r\n" : "250 ok\r\n");
          }
        }
      }
      ::close(fd);
    }
  }
  static void say(int fd, const std::string &text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string heard_;
};

TEST(SmtpTest, APasswordIsNeverSentWithoutTlsAndPlainMailStaysOnThisMachine) {
  FakeSmtpRelay relay;
  std::string url = "smtp://127.0.0.1:" + std::to_string(relay.port());
  {
    // Without a password, a relay on this machine may take plain SMTP.
    ServerProcess server({"--smtp", url});
    Person p = signUp(server, "plain@example.test");
    EXPECT_EQ(server.request("POST", "/api/v1/me/verify-email/send", Json::object(), p.token()).status, 204);
    EXPECT_NE(relay.heard().find("RCPT TO:<plain@example.test>"), std::string::npos);
  }
  {
    ::setenv("ZENTROVALE_SMTP_PASSWORD", "relay-password", 1);
    ServerProcess server({"--smtp", url});
    ::unsetenv("ZENTROVALE_SMTP_PASSWORD");
    Person p = signUp(server, "secret@example.test");
    Reply r = server.request("POST", "/api/v1/me/verify-email/send", Json::object(), p.token());
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json()["code"], "mail_failed");
    EXPECT_EQ(relay.heard().find("AUTH"), std::string::npos);
    EXPECT_EQ(relay.heard().find("secret@example.test"), std::string::npos);
  }
}

} // namespace
} // namespace zqr::server::testing
