#pragma once
// The content security policy attached to every HTML document the app serves.
#include <string>

namespace zqr::host {

// "scheme://host[:port]" of an address, or "" when it has none (then only 'self' may be reached).
std::string originOf(const std::string& url);

// connect-src gets 'self' plus the service's web origin (the page's IPC with the host is not a
// network request, so it needs no entry).
std::string contentSecurityPolicy(const std::string& serviceOrigin);

}  // namespace zqr::host
