// ApiClient against a scripted loopback server: the answers the reference service never gives
// (slow headers, HTML errors, bodies on 204) and the header and renewal rules.
#include "api/api_client.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <mutex>

#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"
#include "runtime/tests/scripted_server.hpp"

namespace zqr::api {
namespace {

// Drives the client over real HTTP and checks both ends: what a call returns or throws, and what
// reached the server. Recording handlers log requests into seen under a mutex, as they run on
// server threads while the coroutines run on the test's io_context; tests read the log back
// through requests. GoogleTest builds a new fixture for each test, so sessions, counters and
// handler settings start afresh. A test usually calls signedIn, changes the settings it needs,
// then runs one call to its end or spawns several to overlap.
struct Seen {
  std::string method, path, contentType, auth, idem, fileId, body;
};

class ApiClientTest : public ::testing::Test {
 protected:
  // The order matters: handlers are registered first and the server starts in the last line, so no
  // request can arrive before its route exists.
  void SetUp() override {
    crypto::initSodium();
    auto& s = server.http();
    // Handlers take a copy of this lambda, which writes through the captured fixture. The path in
    // httplib has no query string, so an upload sent with ?vault= is still found under its plain
    // path. A missing header reads as "", which is how tests assert that one was not sent.
    auto record = [this](const httplib::Request& rq) {
      std::lock_guard lock(mutex);
      seen.push_back({rq.method, rq.path, rq.get_header_value("Content-Type"), rq.get_header_value("Authorization"),
                      rq.get_header_value("Idempotency-Key"), rq.get_header_value("X-File-Id"), rq.body});
    };
    s.Get("/api/v1/ok", [record](const httplib::Request& rq, httplib::Response& rs) {
      record(rq);
      rs.set_content(R"({"fine":true})", "application/json");
    });
    s.Post("/api/v1/ok", [record](const httplib::Request& rq, httplib::Response& rs) {
      record(rq);
      rs.set_content(R"({"posted":true})", "application/json");
    });
    s.Get("/api/v1/html500", [](const httplib::Request&, httplib::Response& rs) {
      rs.status = 500;
      rs.set_content("<html><body>Bad gateway</body></html>", "text/html");
    });
    s.Get("/api/v1/titled", [](const httplib::Request&, httplib::Response& rs) {
      rs.status = 422;
      rs.set_content(R"({"code":"bad_thing","title":"Short title"})", "application/json");
    });
    s.Delete("/api/v1/nobody", [](const httplib::Request&, httplib::Response& rs) {
      // The status alone must decide here: a client that parsed whatever text is present would
      // return an object instead of null.
      rs.status = 204;
      rs.set_content(R"({"ignored":true})", "application/json");
    });
    s.Get("/api/v1/slow", [](const httplib::Request&, httplib::Response& rs) {
      // Sleeps before any header is sent, and far longer than the 100 ms limit the timeout test
      // sets.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      rs.set_content("{}", "application/json");
    });
    // Protected: only the token "fresh" gets in; anything else is told its token expired.
    s.Get("/api/v1/protected", [this, record](const httplib::Request& rq, httplib::Response& rs) {
      record(rq);
      if (rq.get_header_value("Authorization") == "Bearer fresh") {
        rs.set_content(R"({"in":true})", "application/json");
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let concurrent requests overlap
        rs.status = 401;
        // The code is read when the request arrives, so a test can still change it after SetUp. By
        // default the answer is {"code":"token_expired","detail":"Token expired"}.
        rs.set_content(std::string(R"({"code":")") + expiredCode + R"(","detail":"Token expired"})", "application/json");
      }
    });
    s.Post("/api/v1/auth/refresh", [this, record](const httplib::Request& rq, httplib::Response& rs) {
      record(rq);
      // Counted before the outcome is chosen, so refused renewals count too.
      ++refreshes;
      // Holds the renewal open long enough for the other refused requests to find it in progress
      // and join it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!refreshWorks) {
        rs.status = 401;
        rs.set_content(R"({"code":"unauthorized","detail":"Signed out"})", "application/json");
        return;
      }
      rs.set_content(
          R"({"session":{"accessToken":")" + nextToken + R"(","refreshToken":"r2","accessExpiresAt":"2030-01-01T00:00:00Z"}})",
          "application/json");
    });
    s.Post(R"(/api/v1/items/([^/]+)/files)", [record](const httplib::Request& rq, httplib::Response& rs) {
      record(rq);
      // The client must turn this status on an upload into its own blocked error; the code and
      // detail sent here must not reach the caller.
      rs.status = 418;
      rs.set_content(R"({"code":"nope","detail":"Some firewall text"})", "application/json");
    });
    s.Get(R"(/api/v1/files/bytes)", [record](const httplib::Request& rq, httplib::Response& rs) {
      record(rq);
      // The length is given because the first byte is zero: built from the bare literal, the
      // string would be empty.
      rs.set_content(std::string("\x00\x10\x20", 3), "application/octet-stream");
    });
    s.Get(R"(/api/v1/files/json)", [](const httplib::Request&, httplib::Response& rs) {
      rs.set_content(R"({"not":"bytes"})", "application/json");
    });
    s.Get(R"(/api/v1/icons/(.+))", [](const httplib::Request& rq, httplib::Response& rs) {
      // Any other name gets HTML with status 200, so only the content type tells the client that
      // this is no icon.
      if (rq.matches[1] == "good.example") rs.set_content("PNG", "image/png");
      else rs.set_content("<html/>", "text/html");
    });
    // The base ends in a slash and the routes begin with one. The client has to join them with a
    // single slash, or the address would match none of the handlers above.
    api = std::make_shared<ApiClient>(server.start() + "/api/");
  }

  template <class T>
  T run(asio::awaitable<T> work) {
    return runtime::blockOn(io, std::move(work));
  }

  // Returns a copy of the error so a test can check several fields. If nothing is thrown, the test
  // is marked failed and a stand-alone error with status -1 comes back; FAIL() cannot be used
  // because it returns no value. Other exception types pass through.
  ApiError runFailing(asio::awaitable<Json> work) {
    try {
      run(std::move(work));
    } catch (const ApiError& e) {
      return e;
    }
    ADD_FAILURE() << "expected an ApiError";
    return ApiError(-1, "", "");
  }

  // Puts a session in place without a sign-in. The expiry time stays empty, so renewal in these
  // tests is set off by the server's 401.
  void signedIn(const std::string& token) {
    Session s;
    s.accessToken = SecretString(token);
    s.refreshToken = SecretString("r1");
    api->session = std::move(s);
  }

  // Matches on the path alone, so GET and POST to one address share a list, in order of arrival.
  // Copying under the lock lets the test read it while handlers may still be adding.
  std::vector<Seen> requests(const std::string& path) {
    std::lock_guard lock(mutex);
    std::vector<Seen> out;
    for (auto& s : seen)
      if (s.path == path) out.push_back(s);
    return out;
  }

  zqr::testing::ScriptedServer server;
  asio::io_context io;
  std::shared_ptr<ApiClient> api;
  std::mutex mutex;
  std::vector<Seen> seen;
  std::atomic<int> refreshes{0};
  std::atomic<bool> refreshWorks{true};
  // This string and the next are read on server threads without a lock, so set them before sending
  // the first request.
  std::string nextToken = "fresh";
  std::string expiredCode = "token_expired";
};

// Each run finishes before the next begins, so the indexes below follow the order of these four
// calls.
TEST_F(ApiClientTest, HeadersFollowMethodAndAuth) {
  signedIn("fresh");
  run(api->req("GET", "/v1/ok"));
  run(api->req("POST", "/v1/ok", Json{{"a", 1}}));
  run(api->req("POST", "/v1/ok", Json{{"a", 2}}, {.idem = "caller-key"}));
  run(api->req("POST", "/v1/ok", Json::object(), {.auth = false}));

  auto get = requests("/api/v1/ok");
  ASSERT_EQ(get.size(), 4u);
  EXPECT_EQ(get[0].contentType, "application/json");
  EXPECT_EQ(get[0].auth, "Bearer fresh");
  EXPECT_EQ(get[0].idem, "");
  EXPECT_EQ(get[1].contentType, "application/json");
  EXPECT_EQ(get[1].body, R"({"a":1})");
  // With no key from the caller, a signed-in POST gets a generated one of 32 characters; the GET
  // above and the call without a session below get none.
  EXPECT_EQ(get[1].idem.size(), 32u);
  EXPECT_EQ(get[2].idem, "caller-key");
  EXPECT_EQ(get[3].auth, "");
  EXPECT_EQ(get[3].idem, "");
}

TEST_F(ApiClientTest, ErrorBodiesBecomeApiErrors) {
  auto html = runFailing(api->req("GET", "/v1/html500"));
  EXPECT_EQ(html.status, 500);
  EXPECT_EQ(html.code, "error");
  EXPECT_STREQ(html.what(), "Request failed");
  // Both checks are needed, because a null Json value also counts as empty.
  EXPECT_TRUE(html.body.is_object() && html.body.empty());

  auto titled = runFailing(api->req("GET", "/v1/titled"));
  EXPECT_EQ(titled.status, 422);
  EXPECT_EQ(titled.code, "bad_thing");
  // The answer has no detail field, so its title becomes the message.
  EXPECT_STREQ(titled.what(), "Short title");
  EXPECT_EQ(titled.body["title"], "Short title");
}

TEST_F(ApiClientTest, NoContentYieldsNothingEvenWithABody) {
  EXPECT_TRUE(run(api->req("DELETE", "/v1/nobody")).is_null());
}

TEST_F(ApiClientTest, TransportFailuresHaveClientMessages) {
  auto late = runFailing(api->req("GET", "/v1/slow", std::nullopt, {.timeoutMs = 100}));
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.code, "timeout");
  EXPECT_STREQ(late.what(), "The server took too long to answer. Try again.");

  // With the server gone the connection itself fails, which must be reported differently from a
  // late answer although both have status 0.
  server.stop();
  auto down = runFailing(api->req("GET", "/v1/ok"));
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.code, "network");
  EXPECT_STREQ(down.what(), "Can’t reach Zentrovale Vault. Check your connection.");
}

// All three requests are refused with the stale token while overlapping. One renewal must serve
// them all, after which each is repeated with the new token: three first tries and three repeats
// make six.
TEST_F(ApiClientTest, ConcurrentExpiredRequestsShareOneRenewal) {
  signedIn("stale");
  std::string renewedWith;
  api->onRefresh = [&](const Session& s) { renewedWith = std::string(s.accessToken.view()); };
  int ok = 0;
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(io, api->req("GET", "/v1/protected"), [&](std::exception_ptr e, Json j) {
      // The exception is tested first, since j holds no answer when the request failed.
      if (!e && j["in"] == true) ++ok;
    });
  }
  ASSERT_TRUE(runtime::runUntil(io, [&] { return ok == 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(refreshes.load(), 1);
  EXPECT_EQ(renewedWith, "fresh");
  // The renewal spends the old refresh token from signedIn and, as the next check shows, carries
  // no bearer token.
  EXPECT_EQ(requests("/api/v1/auth/refresh")[0].body, R"({"refreshToken":"r1"})");
  EXPECT_EQ(requests("/api/v1/auth/refresh")[0].auth, "");
  EXPECT_EQ(requests("/api/v1/protected").size(), 6u);  // each once, then once more
  EXPECT_EQ(std::string(api->session->refreshToken.view()), "r2");
}

TEST_F(ApiClientTest, ARepeatIsNeverRenewedTwice) {
  signedIn("stale");
  // The renewal succeeds but its token is refused as well, so the repeat gets a second 401. That
  // one must reach the caller instead of starting a loop.
  nextToken = "still-stale";
  auto e = runFailing(api->req("GET", "/v1/protected"));
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.code, "token_expired");
  EXPECT_EQ(refreshes.load(), 1);
  EXPECT_EQ(requests("/api/v1/protected").size(), 2u);
}

TEST_F(ApiClientTest, OtherUnauthorisedCodesAreNotRenewed) {
  signedIn("stale");
  // Still a 401, but the code decides: only an expired token leads to a renewal, and the session
  // is kept.
  expiredCode = "bad_credentials";
  auto e = runFailing(api->req("GET", "/v1/protected"));
  EXPECT_EQ(e.code, "bad_credentials");
  EXPECT_EQ(refreshes.load(), 0);
  EXPECT_TRUE(api->session.has_value());
}

// Both requests wait on the same failed renewal. Each must fail, yet the session is cleared and
// onSessionLost called just once.
TEST_F(ApiClientTest, FailedRenewalEndsTheSessionOnce) {
  signedIn("stale");
  refreshWorks = false;
  int lost = 0, failed = 0;
  api->onSessionLost = [&] { ++lost; };
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(io, api->req("GET", "/v1/protected"), [&](std::exception_ptr e, Json) {
      if (e) ++failed;
    });
  }
  ASSERT_TRUE(runtime::runUntil(io, [&] { return failed == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(refreshes.load(), 1);
  EXPECT_FALSE(api->session.has_value());
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(run(api->refresh()));  // no session, no request
  EXPECT_EQ(refreshes.load(), 1);
}

TEST_F(ApiClientTest, FileTransfers) {
  signedIn("fresh");
  try {
    run(api->uploadFile("item-1", "vault-1", "file-1", std::string("\x01\x02\x03", 3)));
    FAIL() << "expected the firewall refusal";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 418);
    EXPECT_EQ(e.code, "blocked");
    EXPECT_STREQ(e.what(), "The server’s firewall blocked this file. Try again, or contact support if it keeps happening.");
  }
  auto up = requests("/api/v1/items/item-1/files");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].contentType, "text/plain");
  EXPECT_EQ(up[0].fileId, "file-1");
  EXPECT_EQ(up[0].body, "AQID");
  EXPECT_EQ(up[0].idem, "");

  auto bytes = run(api->downloadFile("bytes"));
  EXPECT_TRUE(bytes.isBytes);
  EXPECT_EQ(bytes.bytes, std::string("\x00\x10\x20", 3));
  auto json = run(api->downloadFile("json"));
  EXPECT_FALSE(json.isBytes);
  EXPECT_EQ(json.body["not"], "bytes");
}

TEST_F(ApiClientTest, SiteIconsAreImagesOrNothing) {
  auto good = run(api->siteIcon("good.example"));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->contentType, "image/png");
  EXPECT_EQ(good->bytes, "PNG");
  // A missing icon is an ordinary result, so siteIcon returns nothing instead of throwing, even
  // with the server stopped below.
  EXPECT_FALSE(run(api->siteIcon("html.example")).has_value());
  server.stop();
  EXPECT_FALSE(run(api->siteIcon("good.example")).has_value());
}

}  // namespace
}  // namespace zqr::api
