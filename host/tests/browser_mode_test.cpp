/*
 * Runs a BrowserModeServer on a loopback port and talks to it over HTTP, as a browser page would.
 * The fixture builds a fresh core, asset table and server for a test and keeps run() on a second
 * thread while the test posts commands to /_zqr/core, fetches assets or reads the event stream.
 * The token and the Origin, Host and Sec-Fetch-Site headers decide whether a request is answered.
 * The last two tests work without the fixture: they cover which addresses bind() accepts and how a
 * request body is wiped.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "bridge/dispatcher.hpp"
#include "serve/browser_mode.hpp"
#include "serve/command_request.hpp"
#include "test_assets.hpp"
#include "version.hpp"

using namespace zqr::host;
using nlohmann::json;

namespace {
class BrowserModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // bind() comes before the thread starts, because the options ask for port 0 and port() has to
    // report the real port before the origin and the client can be built from it.
    ASSERT_TRUE(server.bind()) << server.error();
    thread = std::thread([this] { server.run(); });
    origin = "http://127.0.0.1:" + std::to_string(server.port());
    client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    client->set_connection_timeout(5);
    client->set_read_timeout(5);
  }
  void TearDown() override {
    // stop() makes run() return, so join() can finish; a std::thread destroyed while still
    // joinable would end the process.
    server.stop();
    thread.join();
  }

  // Adds the token the fixture's server expects, so a case can vary one other header at a time.
  httplib::Headers good(httplib::Headers extra = {}) {
    extra.emplace("X-Zqr-Token", "the-token");
    return extra;
  }
  httplib::Result invoke(const std::string& command, httplib::Headers headers) {
    return client->Post("/_zqr/core", headers, json{{"command", command}, {"args", json::object()}}.dump(),
                       "application/json");
  }

  TestAssets files{{{"/index.html", "<div id=root></div>"}, {"/assets/app.js", "export {}"}}};
  AssetTable assets{files.table()};
  zqr::bridge::Core core{zqr::bridge::CoreConfig{}};
  // Built from core and assets, so it is declared after them and destroyed before them. The fixed
  // token lets the tests write out the expected address.
  BrowserModeServer server{core, assets,
                           BrowserModeOptions{.port = 0, .serviceOrigin = "https://vault.example.com", .token = "the-token"}};
  std::thread thread;
  std::string origin;
  std::unique_ptr<httplib::Client> client;

 public:
  BrowserModeTest() = default;
};
}  // namespace

TEST_F(BrowserModeTest, RunsCoreCommandsWithTheToken) {
  auto r = invoke("version", good({{"Origin", origin}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  auto body = json::parse(r->body);
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["value"]["version"], zqr::productVersion());

  // Sent without an Origin header, which is accepted too: the failure comes from the unknown
  // command alone.
  auto failed = invoke("nope", good());
  EXPECT_EQ(json::parse(failed->body)["value"]["code"], "unknown_command");
  auto malformed = client->Post("/_zqr/core", good(), "{not json", "application/json");
  EXPECT_EQ(malformed->status, 400);
  // The token sits in the fragment, which browsers don't send to the server.
  EXPECT_EQ(server.address(), origin + "/#token=the-token");
}

TEST_F(BrowserModeTest, RefusesWrongTokensForeignOriginsAndForeignHosts) {
  struct Case {
    const char* label;
    httplib::Headers headers;
    int status;
  };
  std::string port = std::to_string(server.port());
  // The bad tokens are missing, off by the case of the last letter, or cut short, and get 401. The
  // other refusals carry the right token and get 403 for where they come from; a different port or
  // scheme alone is enough to make an origin foreign.
  const Case cases[] = {
      {"no token", {}, 401},
      {"wrong token", {{"X-Zqr-Token", "the-tokeN"}}, 401},
      {"token prefix", {{"X-Zqr-Token", "the-toke"}}, 401},
      {"foreign origin", good({{"Origin", "http://evil.example"}}), 403},
      {"same host, other port", good({{"Origin", "http://127.0.0.1:1"}}), 403},
      {"https origin", good({{"Origin", "https://127.0.0.1:" + port}}), 403},
      {"null origin", good({{"Origin", "null"}}), 403},
      {"cross-site fetch", good({{"Sec-Fetch-Site", "cross-site"}}), 403},
      {"foreign host (DNS rebinding)", good({{"Host", "evil.example:" + port}}), 403},
      {"host without port", good({{"Host", "127.0.0.1"}}), 403},
      {"localhost origin", good({{"Origin", "http://localhost:" + port}}), 200},
  };
  for (const auto& c : cases) {
    auto r = invoke("version", c.headers);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, c.status) << c.label;
    // A refused request must not carry the command's answer in its body.
    if (c.status != 200) {
      EXPECT_EQ(r->body.find("\"version\""), std::string::npos) << c.label;
    }
  }
  // Assets need no token, but the Host check still applies.
  EXPECT_EQ(client->Get("/")->status, 200);
  EXPECT_EQ(client->Get("/", {{"Host", "evil.example:" + port}})->status, 403);
  EXPECT_EQ(client->Get("/_zqr/events", {{"X-Zqr-Token", "bad"}})->status, 401);
}

TEST_F(BrowserModeTest, ServesAssetsWithFallBacksAndThePolicyOnHtml) {
  auto route = client->Get("/items/123");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->status, 200);
  EXPECT_EQ(route->body, "<div id=root></div>");
  EXPECT_EQ(route->get_header_value("Content-Security-Policy"),
            "default-src 'self'; base-uri 'none'; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self'; img-src 'self' data: blob:; connect-src 'self' https://vault.example.com; "
            "form-action 'self'");
  // The policy goes out with HTML; a script gets its type and nosniff instead.
  auto script = client->Get("/assets/app.js");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));
  EXPECT_EQ(script->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(BrowserModeTest, StreamsCoreEvents) {
  std::string received;
  std::thread emitter([&] {
    // Emit until the stream has shown the event (the subscription starts with the request).
    for (int i = 0; i < 100 && received.find("event: changed") == std::string::npos; ++i) {
      core.events().emit("changed", {{"version", 42}});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  httplib::Client stream("127.0.0.1", server.port());
  // The emitter gives up after 100 rounds of 20 ms, about two seconds, well inside this timeout.
  stream.set_read_timeout(5);
  auto r = stream.Get("/_zqr/events", good(), [&](const char* data, std::size_t n) {
    received.append(data, n);
    return received.find("\n\n") == std::string::npos;  // stop after the first whole event
  });
  // The emitter holds references to locals, so it must end before they do.
  emitter.join();
  EXPECT_NE(received.find("event: changed\ndata: {\"version\":42}\n\n"), std::string::npos) << received;
}

TEST(BrowserModeListen, RefusesAddressesOffLoopback) {
  TestAssets files{std::vector<std::pair<std::string, std::string>>{{"/index.html", "x"}}};
  AssetTable assets{files.table()};
  zqr::bridge::Core core{zqr::bridge::CoreConfig{}};
  for (const char* host : {"0.0.0.0", "192.168.1.10", "example.com", ""}) {
    BrowserModeServer server(core, assets, BrowserModeOptions{.listenHost = host});
    EXPECT_FALSE(server.bind()) << host;
    EXPECT_NE(server.error().find("loopback"), std::string::npos);
  }
  // A fresh token each launch, long enough not to guess.
  BrowserModeServer a(core, assets, {}), b(core, assets, {});
  ASSERT_TRUE(a.bind());
  ASSERT_TRUE(b.bind());
  // "#token=" is seven characters, so what follows is the token.
  auto token = [](const std::string& address) { return address.substr(address.find("#token=") + 7); };
  EXPECT_NE(token(a.address()), token(b.address()));
  EXPECT_GE(token(a.address()).size(), 43u);
}

TEST(BrowserModeRequest, TheRequestTextIsWipedOnceParsed) {
  std::string body = R"({"command":"account.unlock","args":{"password":"hunter2-but-longer-than-sso"}})";
  // Taken now, since the call leaves body empty.
  const auto size = body.size();
  json parsed = takeCommandRequest(body);
  EXPECT_EQ(parsed["args"]["password"], "hunter2-but-longer-than-sso");
  // The string is empty by now, so the old bytes are read through data() with the saved size. The
  // capacity check keeps that range inside the buffer.
  ASSERT_GE(body.capacity(), size);
  EXPECT_EQ(std::string_view(body.data(), size).find("hunter2"), std::string_view::npos);
  std::string broken = "{not json";
  EXPECT_TRUE(takeCommandRequest(broken).is_discarded());
}
