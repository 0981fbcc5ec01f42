#pragma once
// Well-known services that offer two-factor sign-in or passkeys, for the security
// report's hints.
#include <span>
#include <string_view>

namespace zqr::items {

std::span<const std::string_view> twoFactorSites();  // 58 domains
std::span<const std::string_view> passkeySites();    // 13 domains, all also on the two-factor list

// True when the host is a listed domain or a subdomain of one ("mail.google.com"
// matches "google.com"; "notgoogle.com" does not).
bool hostOnList(std::string_view host, std::span<const std::string_view> list);

}  // namespace zqr::items
