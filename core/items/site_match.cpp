// Page-to-website matching over libpsl's built-in list (the copy Debian keeps current).
#include "items/site_match.hpp"

#include <libpsl.h>

#include "items/links.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

bool isIpAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool sameSite(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string domain = registrableDomain(a);
  return !domain.empty() && domain == registrableDomain(b);
}

}  // namespace

std::string registrableDomain(std::string_view hostIn) {
  std::string host(hostIn);
  if (host.empty() || isIpAddress(host)) return {};
  if (host.back() == '.') host.pop_back();
  // The built-in list needs no file at run time; psl_latest() would read the system's newer one,
  // but falls back to the same list, so the answer only gets better.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  const char* domain = psl_registrable_domain(list, host.c_str());
  return domain ? std::string(domain) : std::string();
}

bool websiteMatchesPage(std::string_view website, std::string_view pageUrl, bool exactHost) {
  return PageMatcher(pageUrl).matchesWebsite(website, exactHost);
}

PageMatcher::PageMatcher(std::string_view pageUrl) {
  auto page = webOriginOf(pageUrl);
  if (!page) return;
  valid_ = true;
  scheme_ = page->scheme;
  host_ = page->host;
  port_ = page->port;
  site_ = registrableDomain(host_);
  if (site_.empty()) site_ = host_;
}

bool PageMatcher::matchesWebsite(std::string_view website, bool exactHost) const {
  if (!valid_ || website.empty()) return false;
  // An ASCII text without escapes names its host as written, so one that does not contain the
  // page's site (in any letter case) cannot match; others (IDN, %-escapes) are parsed in full.
  bool plain = true;
  for (char c : website)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%') plain = false;
  if (plain) {
    const std::string lower = text::toLower(website);
    if (lower.find(site_) == std::string::npos) return false;
  }
  auto saved = webOriginOf(website);
  if (!saved || saved->scheme != scheme_ || saved->port != port_) return false;
  return exactHost ? saved->host == host_ : sameSite(saved->host, host_);
}

bool PageMatcher::matches(const Item& item) const {
  if (!valid_ || textMember(item, "type") != "login" || !isLive(item)) return false;
  const bool exact = item.is_object() && item.contains("exactHost") && truthy(&item["exactHost"]);
  for (const auto& website : itemWebsites(item))
    if (matchesWebsite(website, exact)) return true;
  return false;
}

std::vector<std::string> itemWebsites(const Item& item) {
  std::vector<std::string> out;
  if (auto first = fieldValue(item, "url"); !first.empty()) out.emplace_back(first);
  if (const auto* more = item.is_object() && item.contains("urls") ? &item["urls"] : nullptr; more && more->is_array())
    for (const auto& u : *more)
      if (u.is_string() && !u.get_ref<const std::string&>().empty()) out.push_back(u.get<std::string>());
  if (const auto* custom = item.is_object() && item.contains("custom") ? &item["custom"] : nullptr;
      custom && custom->is_array())
    for (const auto& cf : *custom)
      if (textMember(cf, "type") == "url")
        if (auto v = textMember(cf, "value"); !v.empty()) out.emplace_back(v);
  return out;
}

bool loginMatchesPage(const Item& item, std::string_view pageUrl) { return PageMatcher(pageUrl).matches(item); }

}  // namespace zqr::items
