// Website icons: off by default with a quick, cached miss; on, fetched from the configured local
// source with the limits on type and size, remembered for hits and misses; the address rules that
// keep the fetcher away from loopback, private and link-local addresses.
#include "runtime/tests/build_paths.hpp"
#include "test_server.hpp"

#include "icons/icon_source.hpp"

#include <httplib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace zqr::server::testing {
namespace {

TEST(IconAddressTest, OnlyPublicUnicastAddressesAreFetchedFrom) {
  const std::pair<const char *, bool> cases[] = {
      {"93.184.216.34", true},   {"8.8.8.8", true},        {"2606:4700::1111", true},
      {"127.0.0.1", false},      {"10.1.2.3", false},      {"172.16.0.1", false},  {"172.31.255.255", false},
      {"172.32.0.1", true},      {"192.168.1.1", false},   {"169.254.169.254", false},
      {"100.64.0.1", false},     {"0.0.0.0", false},       {"224.0.0.1", false},   {"255.255.255.255", false},
      {"::1", false},            {"::", false},            {"fe80::1", false},     {"fd00::1", false},
      {"ff02::1", false},        {"::ffff:127.0.0.1", false}, {"::ffff:8.8.8.8", true}, {"2001:db8::1", false},
      {"64:ff9b::a00:1", false}, {"not an address", false},
  };
  for (const auto &[address, ok] : cases) EXPECT_EQ(icons::isPublicAddress(address), ok) << address;
}

TEST(IconAddressTest, HostNamesAreCheckedAndLowerCased) {
  EXPECT_EQ(icons::normalizeHost("GitHub.com"), "github.com");
  for (const char *bad : {"localhost", "a..b", ".a.b", "a.b.", "-a.b", "a b.c", "a/b.c", "a@b.c", "", "127.0.0.1:80"})
    EXPECT_FALSE(icons::normalizeHost(bad).has_value()) << bad;
}

// A local icon source: a picture for ok.example, HTML for html.example, too much for big.example,
// and a redirect to ok.example for moved.example; it counts the requests it was sent.
struct LocalSource {
  httplib::Server server;
  std::thread thread;
  std::atomic<int> requests{0};
  int port = 0;
  LocalSource() {
    server.Get(R"(/([^/]+)/favicon\.ico)", [this](const httplib::Request &req, httplib::Response &res) {
      ++requests;
      const std::string host = req.matches[1];
      if (host == "ok.example") res.set_content(std::string("\x89PNG\r\n\x1a\nfake", 12), "image/png");
      else if (host == "html.example") res.set_content("<html></html>", "text/html");
      else if (host == "big.example") res.set_content(std::string(200 * 1024, 'x'), "image/png");
      else if (host == "moved.example") res.set_redirect("/ok.example/favicon.ico");
      else res.status = 404;
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~LocalSource() {
    server.stop();
    thread.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST(IconRouteTest, TheTestSourceMustBeOnLoopback) {
  TempDir data;
  const std::string cmd = std::string(zqr::build_paths::serverProgram) + " --data '" + data.path().string() +
                          "' --listen 127.0.0.1:0 --icon-test-origin http://10.0.0.1:80 2>&1";
  std::string said;
  FILE *run = popen(cmd.c_str(), "r");
  ASSERT_NE(run, nullptr);
  char buffer[256];
  while (fgets(buffer, sizeof buffer, run)) said += buffer;
  EXPECT_EQ(WEXITSTATUS(pclose(run)), 2);
  EXPECT_NE(said.find("--icon-test-origin: expected http://127.0.0.1:PORT"), std::string::npos) << said;
}

TEST(IconRouteTest, OffByDefaultAMissAnswersAtOnceWithACacheHeader) {
  ServerProcess server;
  Person p = signUp(server, "icons-off@example.test");
  Reply r = server.request("GET", "/api/v1/icons/github.com", std::nullopt, p.token());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.headers["Cache-Control"], "private, max-age=86400");
  EXPECT_EQ(server.request("GET", "/api/v1/icons/github.com", std::nullopt, "").status, 401);
}

TEST(IconRouteTest, OnIconsComeFromTheSourceWithinTheLimitsAndAreRemembered) {
  LocalSource source;
  ServerProcess server({"--icon-fetch", "--icon-test-origin", source.origin()});
  Person p = signUp(server, "icons-on@example.test");
  auto get = [&](const std::string &host) { return server.request("GET", "/api/v1/icons/" + host, std::nullopt, p.token()); };

  Reply ok = get("OK.example");
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers["Content-Type"], "image/png");
  EXPECT_EQ(ok.body.size(), 12u);
  EXPECT_EQ(ok.headers["Cache-Control"], "private, max-age=86400");
  EXPECT_EQ(get("moved.example").status, 200);  // one redirect within the source
  for (const char *miss : {"html.example", "big.example", "none.example", "localhost"}) EXPECT_EQ(get(miss).status, 404) << miss;

  // Hits and misses are remembered: asking again sends the source nothing.
  const int sent = source.requests.load();
  EXPECT_EQ(get("ok.example").status, 200);
  EXPECT_EQ(get("none.example").status, 404);
  EXPECT_EQ(source.requests.load(), sent);
}

} // namespace
} // namespace zqr::server::testing
