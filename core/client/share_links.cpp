// Share links: an item's reduced copy encrypted under a key made from a random secret that
// only the link's fragment holds, so the service stores a payload it can never open.
#include "client/share_links.hpp"

#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {

namespace {
// createShareLink makes secrets of this length and openSharePayload refuses others, so changing it
// stops links already handed out from opening.
constexpr std::size_t kLinkSecretBytes = 32;

// Payloads are bound to "zqr|share:{shareId}|1".
std::string shareContext(const std::string& shareId) { return "share:" + shareId; }
// Sealing and opening must use the same number, because it is part of the tag the payload is bound
// to.
constexpr std::int64_t kShareVersion = 1;

std::optional<std::string> trimmedEmail(const std::string& email) {
  auto begin = email.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  auto end = email.find_last_not_of(" \t\r\n");
  return email.substr(begin, end - begin + 1);
}
}  // namespace

// Builds the copy from a fixed list of members, so anything else in the item, such as its id,
// stays out. A missing or null member takes its fallback.
Json shareCopy(const Json& item, const std::string& sharedBy) {
  auto member = [&](const char* key, Json fallback) {
    auto it = item.find(key);
    return it == item.end() || it->is_null() ? fallback : *it;
  };
  Json copy = Json::object();
  copy["type"] = member("type", "login");
  copy["title"] = member("title", "");
  copy["urls"] = member("urls", Json::array());
  copy["notes"] = member("notes", "");
  copy["tags"] = member("tags", Json::array());
  Json fields = member("fields", Json::object());
  // One-time-password data is left out in both places it can sit: the "otp" field here and custom
  // fields of type "otp" below.
  if (fields.is_object()) fields.erase("otp");
  copy["fields"] = fields;
  Json custom = Json::array();
  for (const auto& field : member("custom", Json::array())) {
    if (field.is_object() && field.value("type", "") == "otp") continue;
    custom.push_back(field);
  }
  copy["custom"] = custom;
  copy["sharedBy"] = sharedBy;
  return copy;
}

std::string shareLinkText(std::string_view apiBase, std::string_view shareId, std::string_view secret) {
  std::string origin(apiBase);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // Trailing slashes are already gone, so "host/api/" becomes "host" and the link starts
  // "host/s/".
  if (origin.size() >= 4 && origin.compare(origin.size() - 4, 4, "/api") == 0) origin.resize(origin.size() - 4);
  return origin + "/s/" + std::string(shareId) + "#" + std::string(secret);
}

Json openSharePayload(const std::string& shareId, std::string_view secret, std::optional<std::string_view> email,
                      const Json& payload) {
  auto secretBytes = crypto::secretFromBase64(secret);
  // A secret of the wrong length fails like a wrong key, before any derivation.
  if (secretBytes.size() != kLinkSecretBytes) throw crypto::DecryptError();
  auto key = crypto::deriveShareKey(secretBytes, email);
  return openJson(key, payload, shareContext(shareId), kShareVersion);
}

Task<CreatedShareLink> VaultClient::createShareLink(std::string itemId, ShareLinkOptions options) {
  // Keeps the client alive while the coroutine is suspended on the request.
  auto self = shared_from_this();
  requireKeys();
  auto found = items_.find(itemId);
  if (found == items_.end()) throw zqr::protocol::NotFoundError("Item not found");
  // The id is chosen here, not by the service, because the payload is sealed to it before the
  // request is sent.
  const std::string shareId = crypto::newId();
  auto secret = crypto::randomSecret(kLinkSecretBytes);
  auto email = trimmedEmail(options.email);
  const std::string sharedBy = me_.is_object() ? me_.value("account", Json::object()).value("name", "") : "";
  Json copy = shareCopy(found->second.item, sharedBy);
  auto key = crypto::deriveShareKey(secret, email ? std::optional<std::string_view>(*email) : std::nullopt);
  Json payload = sealJson(key, copy, shareContext(shareId), kShareVersion);
  // The plaintext copy is wiped before the coroutine suspends; only the sealed payload goes into
  // the body.
  wipeJson(copy);
  Json body = {{"id", shareId}, {"itemId", itemId}, {"payload", payload}, {"expiresInHours", options.hours}};
  // Zero or a negative count is treated like no limit given: the member is left out.
  if (options.maxViews && *options.maxViews > 0) body["maxViews"] = *options.maxViews;
  if (email) body["recipientEmail"] = *email;
  Json answer = co_await api_->createShare(std::move(body));
  // The secret goes back to the caller alone and is not in the request body, so the link cannot be
  // rebuilt from the service's answer.
  co_return CreatedShareLink{shareId, SecretString(crypto::toBase64Url(secret)), answer.value("expiresAt", "")};
}

Task<Json> VaultClient::shares() {
  auto self = shared_from_this();
  Json answer = co_await api_->shares();
  // An answer without "shares" gives an empty list.
  co_return answer.value("shares", Json::array());
}

Task<void> VaultClient::revokeShare(std::string shareId) {
  auto self = shared_from_this();
  co_await api_->deleteShare(std::move(shareId));
}

}  // namespace zqr::client
