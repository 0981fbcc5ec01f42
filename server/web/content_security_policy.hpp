#pragma once
// The security headers of every page the service serves from the web bundle and the public
// site, built in one place: the web vault under "/app/", the share page under "/s/" and the
// public website each get their own content security policy.
#include <string>
#include <utility>
#include <vector>

namespace zqr::server::web {

enum class WebArea {
  App,   // the web vault ("/app/…") and the bundle's own files
  Share, // the share page ("/s/…"): its address fragment holds a link secret
  Site,  // the public website and the downloads (--site-dir, --download-dir)
};

std::string contentSecurityPolicy(WebArea area);

// Every header a bundle answer carries: the policy above, no referrer (a page under
// "/s/" must never tell another site its address), no framing, no type sniffing.
std::vector<std::pair<std::string, std::string>> securityHeaders(WebArea area);

} // namespace zqr::server::web
