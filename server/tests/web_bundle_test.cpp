// The web bundle served by the service with --web-dir: the web vault under "/app/", the
// share page under "/s/", the single-page app's index.html for deep paths, media types,
// caching, the security headers, and file names that try to leave the folder.
#include "test_server.hpp"

#include "web/content_security_policy.hpp"
#include "web/web_bundle.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zqr::server::testing {
namespace {

namespace fs = std::filesystem;

// Deep paths are compared with this whole text, so an answer that changed index.html in any way
// would fail.
constexpr const char *kIndexHtml = "<!doctype html><title>Zentrovale Vault</title><script src=\"/assets/index-abc.js\">";

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed and
// closed before the call returns and a server started afterwards reads it whole.
void writeFile(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A small bundle shaped like the Vite build, next to a secret that must stay unreachable.
struct BundleFixture {
  TempDir dir;
  fs::path web() const { return dir.path() / "web"; }
  BundleFixture() {
    writeFile(web() / "index.html", kIndexHtml);
    writeFile(web() / "assets" / "index-abc.js", "console.log('app')");
    writeFile(web() / "assets" / "index-abc.css", "body{}");
    // The explicit lengths keep the NUL bytes: built from the bare literal, a string ends at the
    // first NUL, which would leave core.wasm empty.
    writeFile(web() / "assets" / "inter.woff2", std::string("wOF2\0\0", 6));
    writeFile(web() / "assets" / "core.wasm", std::string("\0asm", 4));
    writeFile(web() / "favicon.svg", "<svg/>");
    writeFile(web() / "sw.js", "self.addEventListener('fetch', () => {})");
    writeFile(web() / ".hidden", "hidden");
    // One level above web(), so "../secret.txt" from the bundle's root or "../../secret.txt" from
    // assets would reach it.
    writeFile(dir.path() / "secret.txt", "outside the bundle");
    // The link has a plain name inside the folder and its target outside. A check of the name's
    // segments alone would let it through, so this one tests where the path really ends.
    fs::create_symlink(dir.path() / "secret.txt", web() / "assets" / "leak.txt");
  }
};

// Sends one request line exactly as written (no client-side path clean-up).
std::string rawGet(int port, const std::string &target) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Five seconds without data end the read loop below, so a connection left open cannot hang the
  // test; whatever arrived until then is returned.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  // Asking for the connection to be closed lets the read loop take end of stream as the end of the
  // answer, with no length to parse. The target goes in unchanged, so
  // "/assets/..%2f..%2fsecret.txt" reaches the server in just that form.
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) < 0) return {};
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST(WebBundle, DeepPathsOfTheWebVaultAndTheSharePageGetTheAppsIndex) {
  // Declared before the server, so the files exist when it starts and the fixture is destroyed
  // only after it.
  BundleFixture bundle;
  ServerProcess server({"--web-dir", bundle.web().string()});
  // None of these names a file in the bundle, so each must fall back to index.html; the query in
  // the third must not change that.
  for (const char *path : {"/app/", "/app/items/123", "/app/deep/er/path?x=1", "/s/0190c6a2-aaaa-7bbb-8ccc-000000000001",
                           "/s/anything/else"}) {
    auto r = server.raw("GET", path, "", "");
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, kIndexHtml) << path;
    EXPECT_EQ(r.headers["Content-Type"], "text/html; charset=utf-8") << path;
    // The page names the hashed scripts of one build, so a browser has to check it again before
    // reusing it.
    EXPECT_EQ(r.headers["Cache-Control"], "no-cache") << path;
  }
  auto bare = server.raw("GET", "/app", "", "");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.headers["Location"], "/app/");
  // The API keeps its own answers.
  EXPECT_EQ(server.raw("GET", "/api/health", "", "").status, 200);
  // An unknown API path must give the JSON error, not the index.html that unknown paths under
  // "/app/" get.
  EXPECT_EQ(server.raw("GET", "/api/v1/nothing-here", "", "").json()["code"], "not_found");
}

TEST(WebBundle, BundleFilesCarryTheirTypeAndHashedOnesAreCachedForGood) {
  BundleFixture bundle;
  ServerProcess server({"--web-dir", bundle.web().string()});
  struct Case {
    const char *path;
    const char *type;
    const char *cache;
  };
  // 31536000 seconds are 365 days. The long lifetime goes with the assets folder, not with a hash
  // in the name: inter.woff2 has none and still gets it, while favicon.svg at the top must be
  // revalidated. The "/app/assets/" row asks for the same file as the first row by its second
  // address.
  for (const auto &c : std::vector<Case>{
           {"/assets/index-abc.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
           {"/assets/index-abc.css", "text/css; charset=utf-8", "public, max-age=31536000, immutable"},
           {"/assets/inter.woff2", "font/woff2", "public, max-age=31536000, immutable"},
           {"/assets/core.wasm", "application/wasm", "public, max-age=31536000, immutable"},
           {"/app/assets/index-abc.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
           {"/favicon.svg", "image/svg+xml", "no-cache"},
       }) {
    auto r = server.raw("GET", c.path, "", "");
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.headers["Content-Type"], c.type) << c.path;
    EXPECT_EQ(r.headers["Cache-Control"], c.cache) << c.path;
    EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff") << c.path;
  }
  EXPECT_EQ(server.raw("GET", "/assets/missing.js", "", "").status, 404);
  EXPECT_EQ(server.raw("GET", "/index.html", "", "").status, 404); // only under /app/ and /s/
}

TEST(WebBundle, TheServiceWorkerIsServedForTheWebVaultsScopeAloneAndCheckedOnEveryLoad) {
  BundleFixture bundle;
  ServerProcess server({"--web-dir", bundle.web().string()});
  auto worker = server.raw("GET", "/app/sw.js", "", "");
  EXPECT_EQ(worker.status, 200);
  EXPECT_EQ(worker.headers["Content-Type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(worker.headers["Service-Worker-Allowed"], "/app/");
  EXPECT_EQ(worker.headers["Cache-Control"], "no-cache");
  // Taking the expected value from the policy function keeps the text in one place; what the
  // policy must contain is checked in the share page test.
  EXPECT_EQ(worker.headers["Content-Security-Policy"], web::contentSecurityPolicy(web::WebArea::App));
  // At the top it would control the whole origin, the public site and the API's pages included.
  EXPECT_EQ(server.raw("GET", "/sw.js", "", "").status, 404);
  // The header belongs to the worker script's answer, not to the pages of the web vault.
  EXPECT_EQ(server.raw("GET", "/app/", "", "").headers.count("Service-Worker-Allowed"), 0u);
}

TEST(WebBundle, SharePagesNeverSendTheirAddressOnAndRunOnlyTheBundlesScripts) {
  BundleFixture bundle;
  ServerProcess server({"--web-dir", bundle.web().string()});
  auto share = server.raw("GET", "/s/0190c6a2-aaaa-7bbb-8ccc-000000000001", "", "");
  EXPECT_EQ(share.headers["Referrer-Policy"], "no-referrer");
  EXPECT_EQ(share.headers["Content-Security-Policy"], web::contentSecurityPolicy(web::WebArea::Share));
  EXPECT_EQ(share.headers["X-Frame-Options"], "DENY");
  auto app = server.raw("GET", "/app/", "", "");
  EXPECT_EQ(app.headers["Content-Security-Policy"], web::contentSecurityPolicy(web::WebArea::App));
  // The Site area is left out because its policy is a different one, with neither
  // 'wasm-unsafe-eval' nor worker-src.
  for (auto area : {web::WebArea::App, web::WebArea::Share}) {
    auto policy = web::contentSecurityPolicy(area);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
    // The semicolon is part of the search: it proves that 'self' ends the directive and no further
    // origin follows it.
    EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
    // WebAssembly may be compiled (the web vault's core), JavaScript text may not.
    EXPECT_NE(policy.find("'wasm-unsafe-eval'"), std::string::npos) << policy;
    // The opening quote matters: 'wasm-unsafe-eval' contains the letters unsafe-eval, but not with
    // a quote directly before them, so the permission checked above does not trip this one.
    EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("worker-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
}

TEST(WebBundle, NamesThatLeadOutOfTheFolderOrToHiddenFilesFindNothing) {
  BundleFixture bundle;
  ServerProcess server({"--web-dir", bundle.web().string()});
  // The targets cover plain and percent-encoded dots, slashes and backslashes, the link out of the
  // folder by both addresses, hidden names and an empty segment. They go through rawGet because a
  // client that tidied the path would remove the very parts under test.
  for (const char *target : {"/assets/../../secret.txt", "/assets/..%2f..%2fsecret.txt", "/app/..%2f..%2fsecret.txt",
                             "/%2e%2e/secret.txt", "/assets/leak.txt", "/app/assets/leak.txt", "/.hidden",
                             "/app/.hidden", "/assets/%5c..%5csecret.txt", "/assets//index-abc.js"}) {
    std::string answer = rawGet(server.port(), target);
    EXPECT_EQ(answer.find("outside the bundle"), std::string::npos) << target;
    EXPECT_EQ(answer.find("hidden\r\n"), std::string::npos) << target;
    EXPECT_EQ(answer.find("console.log"), std::string::npos) << target;
  }
  // The same rules asked of the lookup itself, without HTTP decoding in between. "a/../b" would
  // stay inside the folder and is still refused: a dot-dot segment is not resolved, it makes the
  // name invalid.
  for (const char *name : {"", ".", "..", "a/../b", "a//b", "a\\b", "../secret.txt", "assets/leak.txt", ".hidden"})
    EXPECT_FALSE(web::bundleFile(bundle.web(), name)) << name;
  // Shows that the refusals above come from the names, since a lookup that found nothing at all
  // would pass them too.
  EXPECT_TRUE(web::bundleFile(bundle.web(), "assets/index-abc.js"));
}

TEST(WebBundle, WithoutTheFlagOnlyTheApiAnswers) {
  // Started without --web-dir, so the paths that elsewhere get index.html must be plain 404s.
  ServerProcess server;
  EXPECT_EQ(server.raw("GET", "/s/0190c6a2-aaaa-7bbb-8ccc-000000000001", "", "").status, 404);
  EXPECT_EQ(server.raw("GET", "/app/", "", "").status, 404);
}

} // namespace
} // namespace zqr::server::testing
