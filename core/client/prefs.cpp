// Encrypted preferences (collections, templates, avatar) and the small account operations.
#include "client/item_model.hpp"
#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/ids.hpp"
#include "runtime/log.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

// Keeps the decrypted preferences in prefs_ and writes them back as one sealed blob. Loading opens
// the blob with the primary vault's key, repairs its shape and swaps it in. Template, avatar and
// collection edits change a copy of prefs_ and pass it to savePrefs, which replaces prefs_ only
// once the service has taken the blob or, offline, just before queueing it. Both paths also
// refresh the avatar in the remembered account. The remaining account calls go straight to the
// API.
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

// Empty while the client is locked or has no primary vault. The account id in the associated data
// ties a sealed blob to its account, so sealing and opening must build the same string.
std::optional<VaultClient::PrefsKey> VaultClient::prefsKey() const {
  const Vault* primary = primaryVault();
  if (!primary || !keys_) return std::nullopt;
  return PrefsKey{primary->key, "prefs:" + accountId()};
}

Task<void> VaultClient::loadPrefs(std::optional<Json> answer) {
  // Holds the client alive while the coroutine is suspended, even if the caller drops its last
  // reference meanwhile.
  auto self = shared_from_this();
  if (!answer) answer = co_await api_->getPrefs();
  // Looked up after the wait, because the client may have been locked during the request; the
  // answer is then dropped.
  auto key = prefsKey();
  if (!key || !keys_) co_return;
  // The null that loadAll passes after a failed request also ends here and leaves prefs_ as it
  // was.
  if (!answer->is_object() || !answer->contains("encBlob") || answer->at("encBlob").is_null()) {
    prefsLoaded_ = true;  // none saved yet
    co_return;
  }
  try {
    // Opening and repairing finish before prefs_ is touched, so a blob that cannot be read leaves
    // the current preferences in place.
    Json prefs = normalisePrefs(openJson(key->key, answer->at("encBlob"), key->ad, primaryVault()->keyVersion));
    wipeJson(prefs_);
    prefs_ = std::move(prefs);
    prefsLoaded_ = true;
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
  if (!key) throw zqr::protocol::LockedError();
  // Counted before the request and again after it, because loadAll drops its answer if the count
  // moved. The first step covers a load already under way; the second covers one that began during
  // the request: it noted 1, finds 2 and discards what may be the older blob.
  ++prefsWrites_;
  Json sealed = sealJson(key->key, prefs, key->ad, primaryVault()->keyVersion);
  // Offline the sealed preferences wait with the item writes and count as saved meanwhile.
  const bool queued = offline_;
  // The offline state is read once, so a change during the request cannot make the same write both
  // sent and queued.
  if (!queued) {
    co_await api_->putPrefs(sealed);
    // A lock during the request must not be followed by putting decrypted preferences back into
    // memory.
    if (!keys_) co_return;
  }
  ++prefsWrites_;
  // The replica keeps what the service now holds, in the shape it answers.
  replica_.prefs = Json{{"encBlob", sealed}};
  prefs_ = std::move(prefs);
  cacheAvatar(prefs_.value("avatar", Json()));
  if (queued) queuePrefs(std::move(sealed));
  emit();
}

Task<void> VaultClient::setAvatar(Json avatar) {
  Json next = prefs_;
  if (avatar.is_null()) next.erase("avatar");
  else next["avatar"] = std::move(avatar);
  co_await savePrefs(std::move(next));
}

Task<Json> VaultClient::saveTemplate(Json tpl) {
  auto self = shared_from_this();
  requireKeys();
  // Only objects get an id: indexing a null value by key would turn it into an object and hide the
  // bad input from the check below.
  if (tpl.is_object() && !(tpl.contains("id") && tpl["id"].is_string() && !tpl["id"].get_ref<const std::string&>().empty()))
    tpl["id"] = crypto::newId();
  Json stored = item_model::templateForSaving(tpl);
  if (stored.is_null()) throw std::invalid_argument("A template must be an object.");
  const std::string id = stored["id"];
  const std::string name = stored["name"];
  if (name.empty()) throw std::invalid_argument("Give the template a name.");
  if (stored["fields"].empty()) throw std::invalid_argument("Give the template at least one field.");
  Json next = prefs_;
  Json& templates = next["templates"];
  // Indexing created a null entry if there were no templates yet; it must be an array before the
  // push below.
  if (!templates.is_array()) templates = Json::array();
  if (item_model::templateNameTaken(templates, name, id)) throw std::invalid_argument("You already have a template with this name.");
  bool replaced = false;
  for (auto& t : templates) {
    if (t.is_object() && t.value("id", std::string()) == id) {
      // Replaced in place, so an edited template keeps its position; a new one goes to the end.
      t = stored;
      replaced = true;
    }
  }
  if (!replaced) templates.push_back(stored);
  co_await savePrefs(std::move(next));
  // The caller gets the stored form, which carries the id that may have been assigned here.
  co_return stored;
}

Task<void> VaultClient::deleteTemplate(std::string templateId) {
  auto self = shared_from_this();
  requireKeys();
  Json next = prefs_;
  Json kept = Json::array();
  if (next.contains("templates") && next["templates"].is_array())
    for (auto& t : next["templates"])
      if (!t.is_object() || t.value("id", std::string()) != templateId) kept.push_back(std::move(t));
  // The loop moved the kept entries out of the old array, so that array has to be replaced. An
  // unknown id removes nothing, but the preferences are still saved.
  next["templates"] = std::move(kept);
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
    // An unchanged avatar ends here without rewriting the stored list, which spares a write on
    // each load.
    if (a.avatar.dump() == avatar.dump()) return;
    a.avatar = avatar;
  }
  // An account that is not remembered on this device is not added just for its avatar.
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
  // The keys may have gone during the request; the new record is then not put back into a locked
  // client.
  if (me.is_object() && keys_) setMe(std::move(me));
  remember();
  emit();
}

Task<void> VaultClient::verifyEmail(std::string code) {
  auto self = shared_from_this();
  Json me = co_await api_->verifyEmail(std::move(code));
  if (me.is_object() && keys_) setMe(std::move(me));
  emit();
}

Task<void> VaultClient::resendVerification() {
  auto self = shared_from_this();
  co_await api_->sendVerifyEmail();
}

Task<Json> VaultClient::devices() {
  auto self = shared_from_this();
  Json answer = co_await api_->devices();
  // An answer without the list reads as no devices, while an answer that is not an object makes
  // value throw.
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
