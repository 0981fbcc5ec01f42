// Encrypted preferences (collections, templates, avatar) and the small account operations.
#include "client/item_model.hpp"
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "runtime/log.hpp"

namespace zqr::client {
namespace {

Json normalisePrefs(Json raw) {
  Json prefs = raw.is_object() ? std::move(raw) : Json::object();
  if (!prefs.contains("collections") || !prefs["collections"].is_array()) prefs["collections"] = Json::array();
  Json templates = Json::array();
  if (prefs.contains("templates") && prefs["templates"].is_array()) {
    for (const auto& t : prefs["templates"]) {
      if (!t.is_object() || !t.contains("id") || !t["id"].is_string()) continue;
      if (Json repaired = item_model::normalizeTemplate(t); !repaired.is_null()) templates.push_back(std::move(repaired));
    }
  }
  prefs["templates"] = std::move(templates);
  if (prefs.contains("avatar")) {
    Json avatar = item_model::normalizeAvatar(prefs["avatar"]);
    if (avatar.is_null()) prefs.erase("avatar");
    else prefs["avatar"] = std::move(avatar);
  }
  return prefs;
}

}  // namespace

std::optional<VaultClient::PrefsKey> VaultClient::prefsKey() const {
  const Vault* primary = primaryVault();
  if (!primary || !keys_) return std::nullopt;
  return PrefsKey{primary->key, "prefs:" + accountId()};
}

Task<void> VaultClient::loadPrefs(std::optional<Json> answer) {
  auto self = shared_from_this();
  if (!answer) answer = co_await api_->getPrefs();
  auto key = prefsKey();
  if (!key || !answer->is_object() || !answer->contains("encBlob") || answer->at("encBlob").is_null()) co_return;
  try {
    Json prefs = normalisePrefs(openJson(key->key, answer->at("encBlob"), key->ad, primaryVault()->keyVersion));
    wipeJson(prefs_);
    prefs_ = std::move(prefs);
  } catch (const std::exception&) {
    runtime::logWarning("Could not read preferences");
    co_return;
  }
  cacheAvatar(prefs_.value("avatar", Json()));
  emit();
}

Task<void> VaultClient::savePrefs(Json prefs) {
  auto self = shared_from_this();
  auto key = prefsKey();
  if (!key) throw std::runtime_error("locked");
  co_await api_->putPrefs(sealJson(key->key, prefs, key->ad, primaryVault()->keyVersion));
  if (!keys_) co_return;
  prefs_ = std::move(prefs);
  cacheAvatar(prefs_.value("avatar", Json()));
  emit();
}

Task<void> VaultClient::setAvatar(Json avatar) {
  Json next = prefs_;
  if (avatar.is_null()) next.erase("avatar");
  else next["avatar"] = std::move(avatar);
  co_await savePrefs(std::move(next));
}

Task<void> VaultClient::setActiveCollection(std::optional<std::string> collectionId) {
  Json next = prefs_;
  if (collectionId) next["activeCollection"] = *collectionId;
  else next.erase("activeCollection");
  co_await savePrefs(std::move(next));
}

void VaultClient::cacheAvatar(const Json& avatar) {
  const std::string id = accountId();
  if (id.empty()) return;
  auto list = accounts();
  bool found = false;
  for (auto& a : list) {
    if (a.accountId != id) continue;
    found = true;
    if (a.avatar.dump() == avatar.dump()) return;
    a.avatar = avatar;
  }
  if (!found) return;
  // Stored in place: the list keeps its order.
  Json out = Json::array();
  for (const auto& a : list) out.push_back(a.toJson());
  opts_.store->set("zqr.accounts", out.dump());
  wipeJson(out);
}

Task<void> VaultClient::rename(std::string name) {
  auto self = shared_from_this();
  Json me = co_await api_->updateMe(std::move(name));
  if (me.is_object() && keys_) me_ = std::move(me);
  remember();
  emit();
}

Task<void> VaultClient::verifyEmail(std::string code) {
  auto self = shared_from_this();
  Json me = co_await api_->verifyEmail(std::move(code));
  if (me.is_object() && keys_) me_ = std::move(me);
  emit();
}

Task<void> VaultClient::resendVerification() {
  auto self = shared_from_this();
  co_await api_->sendVerifyEmail();
}

Task<Json> VaultClient::devices() {
  auto self = shared_from_this();
  Json answer = co_await api_->devices();
  co_return answer.value("devices", Json::array());
}

Task<void> VaultClient::removeDevice(std::string deviceId) {
  auto self = shared_from_this();
  co_await api_->removeDevice(std::move(deviceId));
}

Task<Json> VaultClient::activity() {
  auto self = shared_from_this();
  Json answer = co_await api_->activity();
  co_return answer.value("activity", Json::array());
}

Task<std::optional<api::SiteIcon>> VaultClient::siteIcon(std::string host) {
  auto self = shared_from_this();
  co_return co_await api_->siteIcon(std::move(host));
}

}  // namespace zqr::client
