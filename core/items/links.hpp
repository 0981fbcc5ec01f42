#pragma once
// Website texts typed by users, made safe to open and reduced to their host.
#include <optional>
#include <string>
#include <string_view>

namespace zqr::items {

// An http: or https: link for the text ("https://" added to scheme-less text),
// or "#" for empty text and for every other scheme, so nothing else is ever opened.
std::string safeLink(std::string_view text);

// The lower-case host of safeLink(text) without one leading "www.", in the ASCII
// (punycode) form browsers report; empty when the text is not a parsable web address.
std::string hostOf(std::string_view text);

// Scheme, host and port of an http: or https: address, as a browser's origin has them: the
// scheme and host lower-case (host in ASCII form, "www." kept), the port explicit or the
// scheme's default.
struct WebOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;
};
// The origin of safeLink(text); nothing when it is not a parsable web address.
std::optional<WebOrigin> webOriginOf(std::string_view text);

}  // namespace zqr::items
