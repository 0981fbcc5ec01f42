/*
 * Checks two functions on user-typed addresses: one turns them into a link that can be opened, the
 * other extracts the host. Both report input they refuse through their return value, "#" for a
 * link and an empty string for a host.
 */
#include <gtest/gtest.h>

#include "items/links.hpp"

namespace zqr::items {
namespace {

TEST(SafeLink, OnlyWebLinksSurvive) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "#"},
      {"   ", "#"},
      {"example.com", "https://example.com"},
      {"  example.com/login  ", "https://example.com/login"},
      {"http://example.com", "http://example.com"},
      {"HTTPS://Example.com", "HTTPS://Example.com"},
      {"mailto:ann@example.com", "#"},
      {"javascript:alert(1)", "#"},
      {"JavaScript:alert(1)", "#"},
      {"data:text/html,<b>x</b>", "#"},
      {"file:///etc/passwd", "#"},
      {"ftp://files.example.com", "#"},
      {"example.com:8080", "#"},  // the host reads as a scheme
      {"localhost:3000/app", "#"},
      {"192.168.1.1:8080", "https://192.168.1.1:8080"},  // a digit cannot start a scheme
      {"//example.com", "https:////example.com"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeLink(in), out) << in;
}

TEST(HostOf, LowerCaseHostWithoutWww) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.Example.com/path?q=1", "example.com"},
      {"example.com", "example.com"},
      {"WWW.EXAMPLE.COM", "example.com"},
      {"www.www.example.com", "www.example.com"},
      {"http://user:pw@sub.example.co.uk:8443/x#frag", "sub.example.co.uk"},
      {"https://m\u00FCnchen.de/", "xn--mnchen-3ya.de"},
      {"http://192.168.1.1:8080", "192.168.1.1"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://[::1]:80/", "[::1]"},
      {"https://example.com.", "example.com."},
      {"", ""},
      {"mailto:ann@example.com", ""},
      {"https://", ""},
      {"https://bad host.com", ""},
      {"https://example.com:99999", ""},
      {"https://example.com:80a", ""},
      {"http://1.2.3.256/", ""},
      {"http://[nothex]/", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(hostOf(in), out) << in;
}

}  // namespace
}  // namespace zqr::items
