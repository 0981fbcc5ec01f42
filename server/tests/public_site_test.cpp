// The public website (--site-dir, the repository's site/ folder itself) and the downloads folder
// (--download-dir) served from the web origin next to the web vault: each page's type and policy,
// folder addresses, the origin in robots.txt, sitemap.xml and security.txt, the not-found page,
// downloads streamed with their types, and the API and the web bundle keeping their paths.
#include "runtime/tests/build_paths.hpp"
#include "test_server.hpp"

#include "web/content_security_policy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace zqr::server::testing {
namespace {

namespace fs = std::filesystem;

// Passed as --origin and expected back in the answers. It has no trailing slash, since paths are
// appended to it directly.
constexpr const char *kOrigin = "https://vault.example.test";

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given, and the temporary stream closes at the end of the statement, so the file is complete on
// return.
void writeFile(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The folders a server is started on, filled before it runs. Each test declares the fixture ahead
// of its ServerProcess; locals are destroyed in reverse order, so the files outlive the server.
struct SiteFixture {
  TempDir dir;
  fs::path downloads() const { return dir.path() / "download"; }
  fs::path web() const { return dir.path() / "web"; }
  // Kept in memory so that the downloaded body can be compared with it byte for byte.
  std::string archive;
  SiteFixture() {
    // Gives 307200 bytes with values from 0 to 250, starting 0, 138, 25, so zero bytes and bytes
    // above 127 both occur. The pattern repeats every 251 bytes, which does not divide 64 KiB, so
    // neighbouring blocks of that size differ and a repeated or swapped one would show.
    for (std::size_t i = 0; i < 300 * 1024; ++i) archive.push_back(static_cast<char>((i * 7919) % 251));
    writeFile(downloads() / "latest.json", R"({"version":"0.2.0","platforms":{}})");
    writeFile(downloads() / "releases.json", R"({"releases":[{"version":"0.2.0"}]})");
    writeFile(downloads() / "zentrovale-vault-0.2.0-linux-x86_64.tar.gz", archive);
    writeFile(downloads() / "zentrovale-vault-0.2.0-linux-x86_64.tar.gz.minisig", "untrusted comment: x\n");
    // The file really exists, so the 404 expected for it further down comes from a refusal and not
    // from a missing file.
    writeFile(downloads() / ".hidden", "hidden");
    writeFile(dir.path() / "secret.txt", "outside");
    writeFile(web() / "index.html", "<!doctype html><title>web vault</title>");
    writeFile(web() / "favicon.svg", "<svg/>");
  }
  // Without withWeb the --web-dir option is left out altogether, which starts a server that has
  // the site and the downloads but no web vault.
  std::vector<std::string> args(bool withWeb = true) const {
    std::vector<std::string> a = {"--site-dir", zqr::build_paths::siteDir, "--download-dir", downloads().string(), "--origin", kOrigin};
    if (withWeb) a.insert(a.end(), {"--web-dir", web().string()});
    return a;
  }
};

// Taken from the shared function instead of being written out, so a change of policy needs no edit
// here. The first test pins the parts that must not loosen.
const std::string kSitePolicy = web::contentSecurityPolicy(web::WebArea::Site);

TEST(PublicSite, EveryPageAndFileComesWithItsTypeAndThePolicy) {
  SiteFixture site;
  ServerProcess server(site.args());
  // The contains text shows that the right file answered, since a status and a type alone would
  // also fit another page.
  struct Case {
    const char *path;
    const char *type;
    const char *contains;
  };
  const char *html = "text/html; charset=utf-8";
  const char *js = "text/javascript; charset=utf-8";
  // A page added to the site needs its own row here, as the table is not built from the folder.
  for (const auto &c : std::vector<Case>{
           {"/", html, "<script src=\"/home/go.js\"></script>"},
           {"/download/", html, "id=\"dl-mac\""},
           {"/download/releases/", html, "id=\"releases\""},
           {"/privacy/", html, "Privacy policy"},
           {"/terms/", html, "Terms of service"},
           {"/security/report/", html, "Report a security problem"},
           {"/404.html", html, "href=\"/?home\">Go to the home page</a>"},
           {"/home/go.js", js, "zqr.accounts"},
           {"/home/home.js", js, "ArrowRight"},
           {"/download/download.js", js, "We detected macOS. Your installer is ready."},
           {"/download/releases/releases.js", js, "No releases yet."},
           {"/site.css", "text/css; charset=utf-8", ".operator-note"},
           {"/robots.txt", "text/plain; charset=utf-8", "Sitemap: https://vault.example.test/sitemap.xml"},
           {"/sitemap.xml", "application/xml; charset=utf-8", "<loc>https://vault.example.test/security/report/</loc>"},
           {"/.well-known/security.txt", "text/plain; charset=utf-8",
            "Policy: https://vault.example.test/security/report/"},
       }) {
    auto r = server.raw("GET", c.path, "", "");
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.headers["Content-Type"], c.type) << c.path;
    EXPECT_EQ(r.headers["Content-Security-Policy"], kSitePolicy) << c.path;
    EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff") << c.path;
    EXPECT_NE(r.body.find(c.contains), std::string::npos) << c.path << "\n" << r.body;
    // The placeholder has to be replaced by the value of --origin before a file is sent; the rows
    // for robots.txt, sitemap.xml and security.txt check the result.
    EXPECT_EQ(r.body.find("{{origin}}"), std::string::npos) << c.path;
  }
  // The semicolon is part of the search: it closes the directive right after 'self', so a further
  // source added behind it fails the test.
  EXPECT_NE(kSitePolicy.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(kSitePolicy.find("connect-src 'self';"), std::string::npos);  // the release notes' data
  // One word covers both 'unsafe-inline' and 'unsafe-eval'.
  EXPECT_EQ(kSitePolicy.find("unsafe"), std::string::npos);
}

TEST(PublicSite, RobotsSitemapAndSecurityContactSayWhatCrawlersAndReportersNeed) {
  SiteFixture site;
  ServerProcess server(site.args());
  auto robots = server.raw("GET", "/robots.txt", "", "").body;
  for (const char *line : {"User-agent: *", "Disallow: /app/", "Disallow: /api/", "Disallow: /s/"})
    EXPECT_NE(robots.find(line), std::string::npos) << line;
  auto sitemap = server.raw("GET", "/sitemap.xml", "", "").body;
  std::vector<std::string> locs;
  std::regex loc("<loc>([^<]*)</loc>");
  // The iterator reads from sitemap while it runs, so the body is held in a variable. A
  // default-built iterator marks the end.
  for (std::sregex_iterator it(sitemap.begin(), sitemap.end(), loc), end; it != end; ++it) locs.push_back((*it)[1]);
  // The whole list is compared, order included, so a page added to or removed from the sitemap has
  // to be changed here too.
  EXPECT_EQ(locs, (std::vector<std::string>{"https://vault.example.test/", "https://vault.example.test/download/",
                                            "https://vault.example.test/download/releases/",
                                            "https://vault.example.test/privacy/", "https://vault.example.test/terms/",
                                            "https://vault.example.test/security/report/"}));
  for (const auto &page : locs) EXPECT_EQ(server.raw("GET", page.substr(std::string(kOrigin).size()), "", "").status, 200);
  auto security = server.raw("GET", "/.well-known/security.txt", "", "").body;
  // The leading line break ties each field to the start of a line, so a mention inside other text
  // does not count. Where a closing one is given, the value has to match to the end of the line.
  for (const char *field : {"\nContact: mailto:", "\nExpires: ", "\nPreferred-Languages: en\n",
                            "\nCanonical: https://vault.example.test/.well-known/security.txt\n"})
    EXPECT_NE(security.find(field), std::string::npos) << field;
}

// Pages run under a policy without inline scripts or styles: everything they use must be a file.
TEST(PublicSite, PagesUseOnlyTheirOwnFilesWhichAllExist) {
  SiteFixture site;
  ServerProcess server(site.args());
  // Captures the address up to a # or ?, so /?home is checked as /. A link that starts with # has
  // nothing to capture and is passed over.
  std::regex reference("(?:src|href)=\"([^\"#?]+)[^\"]*\"");
  for (const char *page : {"/", "/download/", "/download/releases/", "/privacy/", "/terms/", "/security/report/", "/404.html"}) {
    auto body = server.raw("GET", page, "", "").body;
    // Only a tag without attributes is searched for, so scripts loaded through src are still
    // allowed.
    EXPECT_EQ(body.find("<script>"), std::string::npos) << page;
    EXPECT_EQ(body.find(" style="), std::string::npos) << page;
    EXPECT_FALSE(std::regex_search(body, std::regex("\\son[a-z]+="))) << page;  // no inline event handlers
    for (std::sregex_iterator it(body.begin(), body.end(), reference), end; it != end; ++it) {
      std::string target = (*it)[1];
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      if (target.rfind("/download/zentrovale-vault", 0) == 0 || target.rfind("/download/Zentrovale", 0) == 0 ||
          target.rfind("/app/", 0) == 0 || target.rfind("mailto:", 0) == 0)
        continue;  // release files and the web vault are not part of the site
      // Resolves a relative link as a browser does, against the page's folder: x.css on /privacy/
      // becomes /privacy/x.css, and on /404.html it becomes /x.css. A link to another host would
      // be looked up on this server as well, so the pages cannot load files from elsewhere
      // unnoticed.
      std::string absolute = target[0] == '/' ? target : std::string(page).substr(0, std::string(page).rfind('/') + 1) + target;
      EXPECT_EQ(server.raw("GET", absolute, "", "").status, 200) << page << " → " << target;
    }
  }
}

TEST(PublicSite, FoldersWithoutTheirSlashMoveAndUnknownPathsGetTheNotFoundPage) {
  SiteFixture site;
  ServerProcess server(site.args());
  // The slash matters to the browser: from /privacy a relative link would resolve against the
  // root, from /privacy/ against the folder.
  for (const char *path : {"/privacy", "/download", "/download/releases", "/security/report"}) {
    auto r = server.raw("GET", path, "", "");
    EXPECT_EQ(r.status, 301) << path;
    EXPECT_EQ(r.headers["Location"], std::string(path) + "/") << path;
  }
  // Fetched under its own address, where it answers 200, to serve as the expected body for the 404
  // answers below.
  auto notFoundPage = server.raw("GET", "/404.html", "", "").body;
  // The list mixes names that do not exist with ones that do: /home/ holds scripts but has no page
  // of its own, and .hidden was written by the fixture.
  for (const char *path : {"/nothing", "/privacy/nothing", "/download/nothing.json", "/home/", "/.well-known/none",
                           "/download/.hidden", "/download/..%2f..%2fsecret.txt", "/.git/config"}) {
    auto r = server.raw("GET", path, "", "");
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, notFoundPage) << path;
    EXPECT_EQ(r.headers["Content-Type"], "text/html; charset=utf-8") << path;
    EXPECT_EQ(r.headers["Content-Security-Policy"], kSitePolicy) << path;
  }
  // Unknown API paths keep their JSON error, so a client can read the code and does not receive
  // the site's HTML page.
  EXPECT_EQ(server.raw("GET", "/api/v1/nothing-here", "", "").json()["code"], "not_found");
  EXPECT_EQ(server.raw("GET", "/api/health", "", "").status, 200);
}

TEST(PublicSite, DownloadsComeFromTheirFolderWithTheirTypes) {
  SiteFixture site;
  ServerProcess server(site.args());
  struct Case {
    const char *path;
    const char *type;
  };
  // The last extension decides: the signature's name contains .tar.gz too, yet it has to come as
  // text and not as gzip.
  for (const auto &c : std::vector<Case>{{"/download/latest.json", "application/json"},
                                         {"/download/releases.json", "application/json"},
                                         {"/download/zentrovale-vault-0.2.0-linux-x86_64.tar.gz", "application/gzip"},
                                         {"/download/zentrovale-vault-0.2.0-linux-x86_64.tar.gz.minisig",
                                          "text/plain; charset=utf-8"}}) {
    auto r = server.raw("GET", c.path, "", "");
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.headers["Content-Type"], c.type) << c.path;
    // no-cache allows a stored copy but has it checked with the server before each use, so a new
    // release is seen at once.
    EXPECT_EQ(r.headers["Cache-Control"], "no-cache") << c.path;
  }
  auto archive = server.raw("GET", "/download/zentrovale-vault-0.2.0-linux-x86_64.tar.gz", "", "");
  // Compares all 307200 bytes, so a cut, repeated or converted part of the stream fails here.
  EXPECT_EQ(archive.body, site.archive);
  EXPECT_EQ(server.raw("GET", "/download/latest.json", "", "").json()["version"], "0.2.0");
  // The download page itself still comes from the site.
  EXPECT_NE(server.raw("GET", "/download/", "", "").body.find("id=\"hint\""), std::string::npos);
}

TEST(PublicSite, TheWebVaultAndSharePagesKeepTheirPathsAndPolicies) {
  SiteFixture site;
  ServerProcess server(site.args());
  // The fixture writes no such file. The bundle's index.html has to answer for paths below /app/,
  // so that reloading a page inside the web vault works.
  auto app = server.raw("GET", "/app/items/1", "", "");
  EXPECT_EQ(app.status, 200);
  EXPECT_EQ(app.body, "<!doctype html><title>web vault</title>");
  EXPECT_EQ(app.headers["Content-Security-Policy"], web::contentSecurityPolicy(web::WebArea::App));
  // No share with this id was created, and the status is left unchecked: the share policy has to
  // be on the answer either way.
  auto share = server.raw("GET", "/s/0190c6a2-aaaa-7bbb-8ccc-000000000001", "", "");
  EXPECT_EQ(share.headers["Content-Security-Policy"], web::contentSecurityPolicy(web::WebArea::Share));
  EXPECT_EQ(server.raw("GET", "/favicon.svg", "", "").body, "<svg/>");  // the bundle's own top-level file
  EXPECT_EQ(server.raw("GET", "/app", "", "").status, 301);

  // Without a web bundle the site still answers, and the web vault's paths are simply not found.
  ServerProcess siteOnly(site.args(false));
  // This second server runs beside the first on the same folders and differs only in the missing
  // --web-dir.
  EXPECT_EQ(siteOnly.raw("GET", "/", "", "").status, 200);
  EXPECT_EQ(siteOnly.raw("GET", "/app/", "", "").status, 404);
}

} // namespace
} // namespace zqr::server::testing
