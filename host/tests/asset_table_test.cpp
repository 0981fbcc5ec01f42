/*
 * Checks how request paths resolve to asset files and how the Content-Security-Policy text is put
 * together. The table tests build an AssetTable over a small set of files and compare the asset
 * that serve() picks, with and without an /index.html to fall back on. The policy tests pin the
 * exact header text, then run originOf() over addresses; it gives an empty string for one it
 * refuses, and contentSecurityPolicy() given an empty string allows connections to 'self' alone.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"
#include "test_assets.hpp"

using namespace zqr::host;

TEST(AssetTable, ServesPathsWithTheirFallBacks) {
  TestAssets files({{"/index.html", "<main>app</main>"},
                    {"/download.html", "<p>download</p>"},
                    {"/docs/index.html", "<p>docs</p>"},
                    {"/assets/index-CNRGaTrI.css", "body{}"},
                    {"/assets/app.js", "export {}"}});
  AssetTable table(files.table());
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-CNRGaTrI.css", "/assets/index-CNRGaTrI.css", "text/css; charset=utf-8"},
      {"/assets/app.js?v=1", "/assets/app.js", "text/javascript; charset=utf-8"},
      {"/download", "/download.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"/docs/", "/docs/index.html", "text/html; charset=utf-8"},
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/items/0190-abcd", "/index.html", "text/html; charset=utf-8"},  // a client-side route
      {"/s/abc", "/index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto served = table.serve(c.request);
    // Stops here on an empty result, which the next lines would dereference.
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->contentType, c.type) << c.request;
    EXPECT_EQ(served->isHtml, std::string(c.served).ends_with(".html")) << c.request;
  }
  EXPECT_EQ(table.serve("/download")->body, "<p>download</p>");
}

// /b.js matches nothing and there is no /index.html to take its place, so the result is empty;
// /a.js shows that the table itself still works.
TEST(AssetTable, WithoutAnIndexAMissingPathIsNotFound) {
  TestAssets files(std::vector<std::pair<std::string, std::string>>{{"/a.js", "1"}});
  AssetTable table(files.table());
  EXPECT_FALSE(table.serve("/b.js"));
  EXPECT_TRUE(table.serve("/a.js"));
}

TEST(ContentSecurityPolicy, AllowsOnlyTheAppAndTheService) {
  EXPECT_EQ(contentSecurityPolicy("https://vault.example.com"),
            "default-src 'self'; base-uri 'none'; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self'; img-src 'self' data: blob:; connect-src 'self' https://vault.example.com; "
            "form-action 'self'");
  // With no service origin, connect-src ends at 'self'; the other directives stay as above.
  EXPECT_EQ(contentSecurityPolicy(""),
            "default-src 'self'; base-uri 'none'; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; form-action 'self'");
}

TEST(ContentSecurityPolicy, TakesOnlyAPlainOriginFromTheApiAddress) {
  struct Case {
    const char* api;
    const char* origin;
  };
  // An accepted address loses its path, keeps an explicit port and has its scheme and host
  // lowercased. An empty origin marks a refusal.
  const Case cases[] = {
      {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080"},
      {"HTTPS://Vault.Example.com/api", "https://vault.example.com"},
      {"https://[::1]:9000/api", "https://[::1]:9000"},
      {"https://example.com", "https://example.com"},
      {"https://user:pw@example.com/api", ""},             // credentials never reach the policy
      {"https://example.com; script-src *", ""},           // nor a directive smuggled in
      {"javascript:alert(1)", ""},
      {"ftp://example.com/api", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originOf(c.api), c.origin) << c.api;
}
