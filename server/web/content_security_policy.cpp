#include "web/content_security_policy.hpp"

namespace zqr::server::web {

std::string contentSecurityPolicy(WebArea area) {
  // The public pages are documents with a few scripts of their own; the release notes read
  // "/download/releases.json" from the same origin. No forms, no frames, no plug-ins.
  if (area == WebArea::Site)
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
           "connect-src 'self'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
  // The bundle talks only to its own origin (the API is "/api" there); nothing inline. The web
  // vault's core and the share page's libsodium are WebAssembly, which needs compiling (no
  // JavaScript eval); the core's worker script is the bundle's own.
  std::string policy = std::string("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; ") +
                       "style-src 'self'; img-src 'self' data: blob:; font-src 'self'; connect-src 'self'; "
                       "manifest-src 'self'; base-uri 'none'; frame-ancestors 'none'; ";
  policy += area == WebArea::Share ? "form-action 'none'" : "form-action 'self'";
  return policy;
}

std::vector<std::pair<std::string, std::string>> securityHeaders(WebArea area) {
  return {
      {"Content-Security-Policy", contentSecurityPolicy(area)},
      {"Referrer-Policy", "no-referrer"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
  };
}

} // namespace zqr::server::web
