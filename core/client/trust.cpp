// Which keys this client trusts, decided here rather than by the service. The client pins the
// organisation's root (its owner's public keys, compared by fingerprint when the person joined)
// in the encrypted preferences, so every device of the person shares the pin. Keys vouch for
// others when they are the client's own, the pinned root, or an administrator whose role
// statement the root signed. A member's keys are trusted when one of those signed them (their
// `keySig`), and a wrapped vault key only when its sender's signature checks out the same way.
#include "client/vault_client.hpp"

#include "client/sealing.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "runtime/log.hpp"

namespace zqr::client {
namespace {

std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t number(const Json& j, const char* key, std::int64_t fallback = 0) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

const Json& teamOf(const Json& me) {
  static const Json none = Json::object();
  if (!me.is_object()) return none;
  auto it = me.find("team");
  return it != me.end() && it->is_object() ? *it : none;
}

crypto::PublicKeys keysOf(const Json& entry) {
  const Json& published = entry.is_object() && entry.contains("publicKeys") ? entry["publicKeys"] : Json();
  return {text(published, "box"), text(published, "sign")};
}

bool sameKeys(const crypto::PublicKeys& a, const crypto::PublicKeys& b) { return a.box == b.box && a.sign == b.sign; }

bool verifiedBy(const std::string& message, const std::string& signature, const std::string& signKeyBase64) {
  if (signature.empty() || signKeyBase64.empty()) return false;
  try {
    return crypto::verifyDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                                  signature, crypto::fromBase64(signKeyBase64));
  } catch (...) {
    return false;
  }
}

std::string keyDigest(ByteView key) { return crypto::toBase64(crypto::sha256(key)); }

std::string displayName(const Json& entry) {
  std::string name = text(entry, "name");
  return name.empty() ? text(entry, "email") : name;
}

// Where a device remembers the organisation root it pinned ({teamId, root: fingerprint}): a pin
// that then goes missing from the preferences, or comes back as another root, is a warning, not
// a fresh start.
std::string pinFlagKey(const std::string& accountId) { return "zqr.trustPinned:" + accountId; }

std::string rootFingerprint(const Json& root) { return crypto::keyFingerprint({text(root, "box"), text(root, "sign")}); }

}  // namespace

Json VaultClient::trustPin() const {
  if (!prefs_.is_object() || !prefs_.contains("trust") || !prefs_["trust"].is_object()) return Json::object();
  const Json& pin = prefs_["trust"];
  if (text(pin, "teamId") != text(teamOf(me_), "id")) return Json::object();  // another organisation's
  return pin;
}

void VaultClient::warnTrust(const std::string& kind, const std::string& accountId, const std::string& name,
                            const std::string& message) {
  const std::string key = kind + ":" + accountId;
  auto& slot = trustWarnings_[key];
  const bool fresh = slot.is_null();
  slot = Json{{"kind", kind}, {"accountId", accountId}, {"name", name}, {"message", message}};
  if (fresh) {
    runtime::logWarning("Trust warning: " + kind + (accountId.empty() ? "" : " for " + accountId));
    emit();
  }
}

void VaultClient::clearTrustWarnings(const std::string& kind) {
  for (auto it = trustWarnings_.begin(); it != trustWarnings_.end();) {
    if (it->second.value("kind", "") == kind) it = trustWarnings_.erase(it);
    else ++it;
  }
}

std::optional<crypto::PublicKeys> VaultClient::vouchedKeys(const Json& entry, const std::string& teamId) const {
  if (!keys_ || !entry.is_object()) return std::nullopt;
  const std::string account = text(entry, "accountId");
  const auto published = keysOf(entry);
  if (published.box.empty() || published.sign.empty()) return std::nullopt;
  if (account == accountId()) {
    const auto own = crypto::publicKeysOf(*keys_);
    return sameKeys(own, published) ? std::optional(own) : std::nullopt;
  }
  if (auto v = vouchers_.find(account); v != vouchers_.end()) {
    if (sameKeys(v->second, published)) return published;
    return std::nullopt;  // a pinned person's keys changed: never trusted silently
  }
  const std::string keySig = text(entry, "keySig");
  if (keySig.empty()) return std::nullopt;
  const std::string message = crypto::keySignatureMessage(teamId, account, published.box, published.sign);
  for (const auto& [id, keys] : vouchers_)
    if (verifiedBy(message, keySig, keys.sign)) return published;
  return std::nullopt;
}

bool VaultClient::recoveryKeyTrusted(const std::string& teamId, std::int64_t version, const std::string& pub,
                                     const std::string& signature) const {
  const std::string message = crypto::recoveryKeyMessage(teamId, version, pub);
  for (const auto& [id, keys] : vouchers_)
    if (verifiedBy(message, signature, keys.sign)) return true;
  return false;
}

std::string VaultClient::signWrap(const std::string& vaultId, std::int64_t keyVersion, ByteView recipientBox,
                                  const std::string& wrappedKey) const {
  requireKeys();
  const std::string message = crypto::wrappedKeyMessage(vaultId, keyVersion, crypto::toBase64(recipientBox), wrappedKey);
  return crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                              keys_->signSk);
}

VaultClient::KeyOrigin VaultClient::wrappedKeyOrigin(const Json& record, ByteView key) const {
  if (!keys_) return KeyOrigin::untrusted;
  const std::string vaultId = text(record, "id");
  const std::int64_t keyVersion = number(record, "keyVersion", 1);
  const std::string wrapped = text(record, "wrappedKey");
  const std::string signature = text(record, "wrapSig");
  if (!signature.empty()) {
    const std::string signer = text(record, "wrapSigner");
    std::optional<crypto::PublicKeys> signerKeys;
    if (signer == accountId()) {
      signerKeys = crypto::publicKeysOf(*keys_);
    } else if (auto d = directory_.find(signer); d != directory_.end()) {
      signerKeys = vouchedKeys(d->second, text(teamOf(me_), "id"));
    } else if (auto v = vouchers_.find(signer); v != vouchers_.end()) {
      signerKeys = v->second;
    } else if (auto s = record.find("wrapSignerKeys"); s != record.end() && text(*s, "accountId") == signer) {
      // A sender outside this person's view of the organisation (a guest's, say): the service
      // supplies their entry, trusted only when its key signature chains to a pinned key.
      signerKeys = vouchedKeys(*s, text(teamOf(me_), "id"));
    }
    if (!signerKeys) return KeyOrigin::untrusted;
    const std::string message =
        crypto::wrappedKeyMessage(vaultId, keyVersion, crypto::toBase64(keys_->boxPk), wrapped);
    return verifiedBy(message, signature, signerKeys->sign) ? KeyOrigin::signed_ : KeyOrigin::untrusted;
  }
  // A key wrapped before senders signed: usable while it is the very key this person held when
  // they first pinned their organisation, until the vault's next rotation.
  // Nothing pinned yet (or the preferences, sealed with the primary vault's key, not read yet):
  // the key is taken, and the pin records it.
  const Json pin = trustPin();
  if (!pin.contains("root")) return KeyOrigin::legacy;
  const Json legacy = pin.value("legacy", Json::object()).value(vaultId, Json());
  if (number(legacy, "keyVersion", -1) == keyVersion && text(legacy, "digest") == keyDigest(key)) return KeyOrigin::legacy;
  return KeyOrigin::untrusted;
}

Task<void> VaultClient::prepareTrust(const Json& listing) {
  auto self = shared_from_this();
  if (trustReady_ || !keys_ || !me_.is_object()) co_return;
  try {
    co_await refreshTrust(&listing);
  } catch (...) {
    runtime::logWarning("Could not read the organisation's keys");
  }
}

Task<bool> VaultClient::ensurePrefs(const Json* listing) {
  auto self = shared_from_this();
  if (prefsLoaded_) co_return true;
  // The pin lives in the preferences, sealed with the primary vault's key.
  if (!primaryVault() && listing && listing->is_object() && listing->contains("vaults") &&
      (*listing)["vaults"].is_array()) {
    for (const auto& record : (*listing)["vaults"]) {
      if (!record.is_object() || !record.value("isPrimary", false)) continue;
      try {
        Vault primary = decryptVault(record, nullptr);
        const std::string id = primary.id;
        vaults_[id] = std::move(primary);
      } catch (const std::exception&) {
        runtime::logWarning("Could not open the primary vault");
      }
    }
  }
  if (primaryVault()) {
    try {
      co_await loadPrefs();
    } catch (...) {
    }
  }
  // The primary vault was opened before its pin could be read: an unsigned key must be the one
  // the pin recorded, like any other.
  const Vault* primary = primaryVault();
  if (prefsLoaded_ && primary && primary->legacyKey && listing && listing->is_object() && listing->contains("vaults") &&
      (*listing)["vaults"].is_array())
    for (const auto& record : (*listing)["vaults"])
      if (record.is_object() && text(record, "id") == primary->id &&
          wrappedKeyOrigin(record, primary->key) == KeyOrigin::untrusted) {
        const std::string id = primary->id;
        warnTrust("vaultKey", id, "",
                  "A vault key came from someone this device doesn’t trust, so it wasn’t used. Ask an "
                  "administrator to check the People list.");
        dropVault(id);
        break;
      }
  co_return prefsLoaded_;
}

Task<void> VaultClient::refreshTrust(const Json* listing) {
  auto self = shared_from_this();
  if (!keys_ || !me_.is_object()) co_return;
  // Without the preferences there is no pin to check against, and nothing may overwrite them.
  if (!co_await ensurePrefs(listing) || !keys_ || !me_.is_object()) co_return;
  Json record = co_await api_->team();
  if (!keys_ || !me_.is_object()) co_return;
  const std::string teamId = text(teamOf(me_), "id");
  const std::string me = accountId();
  const auto own = crypto::publicKeysOf(*keys_);

  Json pin = trustPin();
  bool changed = false;
  if (!pin.contains("teamId")) {
    pin = Json{{"teamId", teamId}};
    changed = true;
  }
  std::map<std::string, Json> directory;
  std::string ownerId;
  if (record.is_object() && record.contains("members") && record["members"].is_array())
    for (const auto& m : record["members"]) {
      const std::string id = text(m, "accountId");
      if (id.empty()) continue;
      directory[id] = m;
      if (text(m, "role") == "owner") ownerId = id;
    }

  std::map<std::string, crypto::PublicKeys> vouchers{{me, own}};
  clearTrustWarnings("root");
  clearTrustWarnings("admin");
  bool firstPin = false;
  Json devicePin = Json::object();
  if (opts_.store) {
    auto stored = opts_.store->get(pinFlagKey(me));
    if (stored) devicePin = Json::parse(*stored, nullptr, false);
    if (!devicePin.is_object()) devicePin = Json::object();
  }
  if (!pin.contains("root")) {
    const auto owner = directory.find(ownerId);
    const bool pinnedBefore = text(devicePin, "teamId") == teamId;
    if (owner != directory.end() && pinnedBefore && ownerId != me) {
      // This device pinned the organisation before, and the pin is gone from the preferences.
      warnTrust("root", ownerId, displayName(owner->second),
                "This device checked your organisation’s keys before, but that check is missing now. Compare the "
                "fingerprint with " + displayName(owner->second) + " again before you trust it.");
    } else if (owner != directory.end()) {
      const auto keys = ownerId == me ? own : keysOf(owner->second);
      if (!keys.box.empty() && !keys.sign.empty()) {
        pin["root"] = Json{{"accountId", ownerId}, {"name", displayName(owner->second)}, {"box", keys.box},
                           {"sign", keys.sign}};
        changed = firstPin = true;
      }
    }
  }
  if (pin.contains("root")) {
    const Json& root = pin["root"];
    const crypto::PublicKeys rootKeys{text(root, "box"), text(root, "sign")};
    const std::string rootId = text(root, "accountId");
    const auto shown = directory.find(rootId);
    // Replaced: the directory's owner is someone else or has other keys, or the preferences
    // hold another root than the one this device checked.
    const bool otherOnDevice = text(devicePin, "teamId") == teamId && !text(devicePin, "root").empty() &&
                               text(devicePin, "root") != rootFingerprint(root);
    const bool replaced = otherOnDevice || (!ownerId.empty() && ownerId != rootId) ||
                          (shown != directory.end() && !sameKeys(keysOf(shown->second), rootKeys));
    if (replaced) {
      const std::string name = shown != directory.end() ? displayName(shown->second) : text(root, "name");
      warnTrust("root", rootId, name,
                "The keys of " + name + ", who owns your organisation, changed since you checked them. This device "
                "won’t share keys with anyone until you compare the new fingerprint with " + name + ".");
    } else {
      vouchers[rootId] = rootKeys;
      // Administrators whose role the root signed, at a version no older than the pinned one.
      Json admins = pin.value("admins", Json::object());
      for (const auto& [id, m] : directory) {
        if (id == rootId || text(m, "role") != "admin" || text(m, "status") != "active") continue;
        const auto keys = keysOf(m);
        const std::int64_t version = number(m, "roleVersion", 0);
        const std::string statement =
            crypto::roleStatementMessage(teamId, id, keys.box, keys.sign, "admin", version);
        const Json pinned = admins.value(id, Json());
        const bool signedByRoot = verifiedBy(statement, text(m, "roleSig"), rootKeys.sign);
        const bool keysMoved = pinned.is_object() && (text(pinned, "box") != keys.box || text(pinned, "sign") != keys.sign);
        if (signedByRoot && (!keysMoved || version > number(pinned, "roleVersion", 0))) {
          vouchers[id] = keys;
          if (!pinned.is_object() || keysMoved || number(pinned, "roleVersion", 0) != version) {
            admins[id] = Json{{"box", keys.box}, {"sign", keys.sign}, {"roleVersion", version}};
            changed = true;
          }
        } else if (keysMoved) {
          warnTrust("admin", id, displayName(m),
                    "The keys of " + displayName(m) + ", an administrator, changed. This device no longer trusts "
                    "them until the owner confirms " + displayName(m) + " again.");
        }
      }
      if (rootId == me && firstPin) {
        // The owner's first pin after signed roles arrived: the administrators this owner (or an
        // administrator it already vouches for) confirmed get their role statement now.
        for (bool progress = true; progress;) {
          progress = false;
          for (const auto& [id, m] : directory) {
            if (vouchers.count(id) || text(m, "role") != "admin" || text(m, "status") != "active") continue;
            const auto keys = keysOf(m);
            const std::string keySig = text(m, "keySig");
            const std::string message = crypto::keySignatureMessage(teamId, id, keys.box, keys.sign);
            bool vouched = false;
            for (const auto& [vid, vkeys] : vouchers) vouched = vouched || verifiedBy(message, keySig, vkeys.sign);
            if (!vouched) continue;
            const std::int64_t version = number(m, "roleVersion", 0) + 1;
            co_await api_->setMemberRole(id, "admin", roleStatement(teamId, id, keys, "admin", version));
            if (!keys_) co_return;
            vouchers[id] = keys;
            admins[id] = Json{{"box", keys.box}, {"sign", keys.sign}, {"roleVersion", version}};
            changed = progress = true;
          }
        }
      }
      if (!admins.empty()) pin["admins"] = std::move(admins);
    }
  }
  if (firstPin && !pin.contains("legacy")) {
    // Keys held from before senders signed them stay usable until their vault's next rotation.
    Json legacy = Json::object();
    for (const auto& [id, vault] : vaults_)
      legacy[id] = Json{{"keyVersion", vault.keyVersion}, {"digest", keyDigest(vault.key)}};
    if (listing && listing->is_object() && listing->contains("vaults") && (*listing)["vaults"].is_array())
      for (const auto& r : (*listing)["vaults"]) {
        const std::string id = text(r, "id");
        if (id.empty() || legacy.contains(id) || !text(r, "wrapSig").empty()) continue;
        try {
          auto key = openVaultKey(text(r, "wrappedKey"), *keys_);
          legacy[id] = Json{{"keyVersion", number(r, "keyVersion", 1)}, {"digest", keyDigest(key)}};
        } catch (...) {
        }
      }
    pin["legacy"] = std::move(legacy);
  }
  vouchers_ = std::move(vouchers);
  directory_ = std::move(directory);
  // A member warned about whose keys an administrator has since confirmed again.
  for (auto it = trustWarnings_.begin(); it != trustWarnings_.end();) {
    const auto d = directory_.find(text(it->second, "accountId"));
    if (text(it->second, "kind") == "member" && d != directory_.end() && vouchedKeys(d->second, teamId))
      it = trustWarnings_.erase(it);
    else
      ++it;
  }
  trustReady_ = true;
  trustReadAt_ = std::chrono::steady_clock::now();
  if (changed && prefsKey()) {
    Json next = prefs_;
    next["trust"] = pin;
    co_await savePrefs(std::move(next));
    if (!keys_) co_return;
  }
  if (opts_.store && pin.contains("root") && trustWarnings_.count("root:" + text(pin["root"], "accountId")) == 0 &&
      text(devicePin, "teamId") != teamId)
    opts_.store->set(pinFlagKey(me), Json{{"teamId", teamId}, {"root", rootFingerprint(pin["root"])}}.dump());
  emit();
}

Json VaultClient::roleStatement(const std::string& teamId, const std::string& memberId, const crypto::PublicKeys& keys,
                                const std::string& role, std::int64_t version) const {
  requireKeys();
  const std::string message = crypto::roleStatementMessage(teamId, memberId, keys.box, keys.sign, role, version);
  return Json{{"roleSig", crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()),
                                                        message.size()),
                                               keys_->signSk)},
              {"roleVersion", version}};
}

bool VaultClient::isRoot() const {
  const Json pin = trustPin();
  return keys_ && pin.contains("root") && text(pin["root"], "accountId") == accountId();
}

Json VaultClient::trustState() const {
  const Json pin = trustPin();
  Json state = Json::object();
  state["pinned"] = pin.contains("root");
  if (pin.contains("root")) {
    const Json& root = pin["root"];
    state["root"] = Json{
        {"accountId", text(root, "accountId")}, {"name", text(root, "name")}, {"fingerprint", rootFingerprint(root)}};
  }
  Json warnings = Json::array();
  for (const auto& [key, w] : trustWarnings_) warnings.push_back(w);
  state["warnings"] = std::move(warnings);
  return state;
}

Task<void> VaultClient::acceptOrganisationRoot() {
  auto self = shared_from_this();
  requireKeys();
  Json next = prefs_;
  if (next.contains("trust") && next["trust"].is_object()) {
    next["trust"].erase("root");
    next["trust"].erase("admins");
  }
  if (opts_.store) opts_.store->remove(pinFlagKey(accountId()));
  co_await savePrefs(std::move(next));
  trustReady_ = false;
  co_await refreshTrust();
}

}  // namespace zqr::client
