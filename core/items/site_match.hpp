#pragma once
// Which logins a browser page may be offered: the page's origin against an item's websites, by
// registrable domain (the Public Suffix List) or, for `exactHost` items, by exact host.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

// The registrable domain of a host ("shop.example.co.uk" → "example.co.uk"); empty for an IP
// address, a public suffix itself, or a host the list cannot place.
std::string registrableDomain(std::string_view host);

// Whether a login saved for `website` may be filled on the page at `pageUrl`. The schemes must be
// the same (an https page never gets an http look-alike's login, and an https login never goes to
// a plain http page) and so must the ports; the hosts must be equal with `exactHost`, else share
// their registrable domain (hosts without one, such as IP addresses, must be equal).
bool websiteMatchesPage(std::string_view website, std::string_view pageUrl, bool exactHost);

// Every website of an item: its `url` field, "More websites" (`urls`) and custom fields of kind url.
std::vector<std::string> itemWebsites(const Item& item);

// A live login (neither deleted nor archived) with a website that matches the page.
bool loginMatchesPage(const Item& item, std::string_view pageUrl);

// The same tests for one page against many items: the page is read once, and a website whose
// text cannot hold the page's site is passed over without parsing it.
class PageMatcher {
 public:
  explicit PageMatcher(std::string_view pageUrl);
  bool matches(const Item& item) const;
  bool matchesWebsite(std::string_view website, bool exactHost) const;

 private:
  bool valid_ = false;
  std::string scheme_;
  std::string host_;
  int port_ = 0;
  std::string site_;  // the page's registrable domain, or its host when it has none
};

}  // namespace zqr::items
