// Which pages a login's websites may be filled on.
#include <gtest/gtest.h>

#include "items/site_match.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;

// The result is the public suffix plus one label: for a.b.example.co.uk the suffix is co.uk, which
// gives example.co.uk. An empty string means the host has no such domain, as for IP addresses and
// bare suffixes. Names under localhost are treated as if localhost were a suffix.
TEST(RegistrableDomain, FollowsThePublicSuffixList) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "example.com"},
      {"login.example.com", "example.com"},
      {"a.b.example.co.uk", "example.co.uk"},
      {"example.co.uk", "example.co.uk"},
      {"co.uk", ""},                        // a public suffix has none
      {"ann.github.io", "ann.github.io"},   // github.io hands out names: each is its own site
      {"shop.localhost", "shop.localhost"},
      {"login.shop.localhost", "shop.localhost"},
      {"127.0.0.1", ""},
      {"[::1]", ""},
  };
  for (const auto& [host, domain] : cases) EXPECT_EQ(registrableDomain(host), domain) << host;
}

// Without exactHost, two hosts match when their registrable domains agree, in either direction
// between parent and subdomain. Scheme and port must agree as well, with a written 443 equal to
// the https default. A website with no scheme matches an https page. IP addresses have no
// registrable domain, so they must be identical.
TEST(WebsiteMatchesPage, SiteSchemePortAndExactHost) {
  struct Case {
    const char* website;
    const char* page;
    bool exactHost;
    bool matches;
  };
  const Case cases[] = {
      {"example.com", "https://example.com/login", false, true},
      {"https://example.com", "https://login.example.com/", false, true},
      {"https://login.example.com", "https://example.com/", false, true},
      {"https://www.example.com", "https://EXAMPLE.com/", false, true},
      {"example.com", "https://example.com.evil.net/", false, false},  // look-alike host
      {"example.com", "https://myexample.com/", false, false},
      {"https://example.co.uk", "https://other.co.uk/", false, false},  // only the suffix in common
      {"https://ann.github.io", "https://bob.github.io/", false, false},
      {"http://example.com", "https://example.com/", false, false},  // https page, http login
      {"https://example.com", "http://example.com/", false, false},  // http page, https login
      {"http://example.com", "http://example.com/", false, true},
      {"https://example.com:8443", "https://example.com/", false, false},
      {"https://example.com:8443", "https://example.com:8443/x", false, true},
      {"https://example.com:443", "https://example.com/", false, true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", false, true},
      {"http://127.0.0.1:8080", "http://127.0.0.2:8080/", false, false},
      {"https://example.com", "https://login.example.com/", true, false},  // exactHost keeps subdomains out
      {"https://login.example.com", "https://login.example.com/a", true, true},
      {"https://example.com", "https://www.example.com/", true, false},
      {"mailto:ann@example.com", "https://example.com/", false, false},
      {"", "https://example.com/", false, false},
      {"example.com", "file:///etc/passwd", false, false},
      {"example.com", "chrome-extension://abc/page.html", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(websiteMatchesPage(c.website, c.page, c.exactHost), c.matches)
        << c.website << " on " << c.page << (c.exactHost ? " (exact host)" : "");
}

// Websites are gathered from three places: the url field, the urls list and custom entries of type
// url. One match among them is enough.
TEST(LoginMatchesPage, AnyWebsiteOfALiveLogin) {
  json login = {{"type", "login"},
                {"fields", {{"url", "https://shop.example"}}},
                {"urls", {"https://other.example"}},
                {"custom", {{{"type", "url"}, {"value", "https://third.example"}}}},
                {"trashed", nullptr}};
  EXPECT_TRUE(loginMatchesPage(login, "https://shop.example/"));
  // A subdomain is accepted here because the login has no exactHost member, which counts as off.
  EXPECT_TRUE(loginMatchesPage(login, "https://a.other.example/"));
  EXPECT_TRUE(loginMatchesPage(login, "https://third.example/"));
  EXPECT_FALSE(loginMatchesPage(login, "https://fourth.example/"));

  json exact = login;
  // The flag is read from the item and covers its urls list too: other.example still matches,
  // while a.other.example, accepted above, no longer does.
  exact["exactHost"] = true;
  EXPECT_TRUE(loginMatchesPage(exact, "https://other.example/"));
  EXPECT_FALSE(loginMatchesPage(exact, "https://a.other.example/"));

  json trashed = login;
  // A number in place of null marks the login as trashed, and it then matches no page even though
  // its websites are unchanged.
  trashed["trashed"] = 1700000000000;
  EXPECT_FALSE(loginMatchesPage(trashed, "https://shop.example/"));
  json archived = login;
  archived["archived"] = true;
  EXPECT_FALSE(loginMatchesPage(archived, "https://shop.example/"));
  json note = login;
  // The websites stay in place, so the refusal comes from the type alone.
  note["type"] = "note";
  EXPECT_FALSE(loginMatchesPage(note, "https://shop.example/"));
}

}  // namespace
}  // namespace zqr::items
