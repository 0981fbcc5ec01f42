/*
 * Holds two fixed domain tables and the matcher that tests a host against either of them. Callers
 * pass the span from twoFactorSites or passkeySites to hostOnList, which scans it from front to
 * back. The spans refer to constants with static storage, so they stay valid for the whole run.
 */
#include "items/site_lists.hpp"

#include <array>

namespace zqr::items {
namespace {

// Keep the array size in step with the list: too many entries fail to compile, but too few leave
// empty ones at the end, and an empty host would equal those in hostOnList.
constexpr std::array<std::string_view, 58> kTwoFactor = {
    // Mail and office suites
    "google.com", "microsoft.com", "live.com", "outlook.com", "office.com", "yahoo.com", "apple.com", "icloud.com",
    "proton.me", "zoho.com", "fastmail.com",
    // Code hosting
    "github.com", "gitlab.com", "bitbucket.org",
    // Cloud and hosting
    "cloudflare.com", "digitalocean.com", "heroku.com", "vercel.com", "netlify.com", "linode.com", "dropbox.com",
    "box.com",
    // Social networks
    "facebook.com", "instagram.com", "twitter.com", "x.com", "linkedin.com", "reddit.com", "discord.com",
    "tiktok.com", "snapchat.com", "twitch.tv",
    // Shops
    "amazon.com", "ebay.com", "etsy.com", "shopify.com", "steampowered.com",
    // Payments and accounting
    "paypal.com", "stripe.com", "wise.com", "squareup.com", "intuit.com", "xero.com",
    // Domain registrars
    "godaddy.com", "namecheap.com", "porkbun.com",
    // Collaboration and support
    "slack.com", "zoom.us", "atlassian.com", "notion.so", "zendesk.com", "asana.com",
    // Crypto exchanges
    "coinbase.com", "kraken.com", "binance.com",
    // Password managers
    "1password.com", "bitwarden.com", "lastpass.com",
};

constexpr std::array<std::string_view, 13> kPasskey = {
    "google.com", "microsoft.com", "apple.com",      "github.com",   "amazon.com",   "paypal.com",    "ebay.com",
    "shopify.com", "cloudflare.com", "coinbase.com", "linkedin.com", "tiktok.com",   "1password.com",
};

}  // namespace

std::span<const std::string_view> twoFactorSites() { return kTwoFactor; }
std::span<const std::string_view> passkeySites() { return kPasskey; }

bool hostOnList(std::string_view host, std::span<const std::string_view> list) {
  for (std::string_view domain : list) {
    if (host == domain) return true;
    // The size test keeps the index from wrapping below zero. For "mail.google.com" it is 15 - 10
    // - 1 = 4, the dot; for "notgoogle.com" it is 2, a "t", so no match. Case counts, so hosts
    // must come in lower case.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace zqr::items
