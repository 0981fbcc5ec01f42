#pragma once
// Share links on the client side: the reduced copy of an item that a link carries, the
// link text, and opening a payload with the link's secret (and the recipient's e-mail
// for a locked link). The VaultClient operations (create, list, revoke) use these.
#include <optional>
#include <string>
#include <string_view>

#include "client/types.hpp"

namespace zqr::client {

// The payload of a link: type, title, urls, notes, tags, fields without the one-time
// password secret, custom fields without one-time password ones, and who shared it.
// Attachments never travel in a link.
Json shareCopy(const Json& item, const std::string& sharedBy);

// "{web origin}/s/{shareId}#{secret}"; the web origin is the API base without "/api".
std::string shareLinkText(std::string_view apiBase, std::string_view shareId, std::string_view secret);

// Decrypts a payload with the link secret (URL-safe base64) and the recipient e-mail
// (none for a link that names nobody). Throws when any of them is wrong.
Json openSharePayload(const std::string& shareId, std::string_view secret, std::optional<std::string_view> email,
                      const Json& payload);

}  // namespace zqr::client
