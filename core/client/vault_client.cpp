// Construction, change notification, device identity, remembered accounts and lock.
#include "client/vault_client.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

#include "client/policies.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/log.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

// The default identity lives under this name; one made for a single address lives under the same
// name followed by ":" and the normalised address.
constexpr const char* kDeviceKey = "zqr.device";
constexpr const char* kAccountsKey = "zqr.accounts";

// One form of an address everywhere: the one key derivation uses (Unicode trim and lower case).
std::string lowerTrimmed(std::string_view text) { return std::string(crypto::normaliseEmail(text).view()); }

// The list holds account keys: the JSON and its text are wiped once stored.
void storeAccounts(Store& store, Json& list) {
  std::string text = list.dump();
  // Only the text is needed from here on, and the caller's list is of no use afterwards. The text
  // is wiped on both ways out, as a store may throw.
  wipeJson(list);
  try {
    store.set(kAccountsKey, text);
  } catch (...) {
    crypto::wipeMemory(text.data(), text.capacity());
    throw;
  }
  crypto::wipeMemory(text.data(), text.capacity());
}

Json emptyPrefs() { return Json{{"collections", Json::array()}, {"templates", Json::array()}}; }

}  // namespace

std::shared_ptr<VaultClient> VaultClient::create(asio::any_io_executor ex, ClientOptions opts) {
  // The client has to be owned by a shared_ptr: lock and subscribe obtain pointers to it from
  // itself.
  return std::shared_ptr<VaultClient>(new VaultClient(std::move(ex), std::move(opts)));
}

VaultClient::VaultClient(asio::any_io_executor ex, ClientOptions opts)
    : ex_(ex), opts_(std::move(opts)), prefs_(emptyPrefs()), pollTimer_(ex) {
  crypto::initSodium();  // the device record needs random ids
  // The store has to be in place before loadDefaultDevice, which reads it and may write to it.
  if (!opts_.store) opts_.store = std::make_shared<MemoryStore>();
  api_ = std::make_shared<api::ApiClient>(opts_.apiBase, opts_.fetchImpl ? opts_.fetchImpl : runtime::curlFetch);
  device_ = loadDefaultDevice();
  // Members deposit their escrow copy when the vault list asks for one; administrators keep the
  // recovery key pair at the start of every key-work run.
  escrowHook = [](std::shared_ptr<VaultClient> self) { return self->ensureEscrow(); };
  // Both hooks are handed the client as an argument. Capturing a shared_ptr to it here would let
  // the client keep itself alive.
  recoveryWorkHook = [](std::shared_ptr<VaultClient> self) { return self->recoveryTasks(); };
}

VaultClient::~VaultClient() { wipeSecrets(); }

std::string VaultClient::accountId() const {
  if (me_.is_object() && me_.contains("account") && me_["account"].is_object()) {
    const auto& account = me_["account"];
    if (auto it = account.find("id"); it != account.end() && it->is_string()) return it->get<std::string>();
  }
  // Empty while locked or before the account is known; rememberedFor treats that as no match.
  return {};
}

std::optional<crypto::PublicKeys> VaultClient::publicKeys() const {
  if (!keys_) return std::nullopt;
  return crypto::publicKeysOf(*keys_);
}

// ---- Change notification

std::function<void()> VaultClient::subscribe(Listener listener) {
  auto id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  // The returned function holds only a weak pointer, so it may outlive the client, and calling it
  // twice does no harm.
  std::weak_ptr<VaultClient> weak = weak_from_this();
  return [weak, id] {
    if (auto self = weak.lock()) self->listeners_.erase(id);
  };
}

void VaultClient::emit() {
  // Raised before the walk, so listeners already see the new version.
  ++version_;
  // A listener may unsubscribe while we walk the list.
  auto copy = listeners_;
  // A listener removed during the walk is still called this once, from the copy.
  for (auto& [id, listener] : copy) {
    if (listener) listener();
  }
}

// ---- Device identity

std::optional<DeviceRecord> VaultClient::storedDevice(const std::string& key) const {
  auto text = opts_.store->get(key);
  if (!text) return std::nullopt;
  // With exceptions turned off, damaged text gives a value that is not an object and so counts as
  // no record.
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("id");
  auto secret = j.find("secret");
  // A record is usable only with both a non-empty id and secret; the name may be missing and is
  // filled in by loadDefaultDevice.
  if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().empty() || secret == j.end() ||
      !secret->is_string() || secret->get_ref<const std::string&>().empty())
    return std::nullopt;
  DeviceRecord d;
  d.id = id->get<std::string>();
  d.secret = SecretString(secret->get_ref<const std::string&>());
  if (auto name = j.find("name"); name != j.end() && name->is_string()) d.name = name->get<std::string>();
  return d;
}

DeviceRecord VaultClient::loadDefaultDevice() {
  auto stored = storedDevice(kDeviceKey);
  DeviceRecord d;
  if (stored) {
    d = std::move(*stored);
  } else {
    d.id = crypto::newId();
    d.secret = SecretString(crypto::randomToken(32));
    d.name = opts_.deviceName;
    d.platform = opts_.platform;
    opts_.store->set(kDeviceKey, d.toJson().dump());
  }
  if (d.name.empty()) d.name = opts_.deviceName;
  d.platform = opts_.platform;  // always the current platform, never the stored one
  return d;
}

DeviceRecord VaultClient::useDeviceFor(const std::string& email) {
  DeviceRecord d = device_;
  // Only the id and secret come from the address's own record; name and platform stay those of the
  // default device.
  if (auto own = storedDevice(std::string(kDeviceKey) + ":" + lowerTrimmed(email))) {
    d.id = own->id;
    d.secret = own->secret;
  }
  return d;
}

Task<void> VaultClient::withDevice(std::string email, std::function<Task<void>(DeviceRecord)> action) {
  const std::string key = std::string(kDeviceKey) + ":" + lowerTrimmed(email);
  // Read before the action runs, to tell whether the refused identity was the shared default. If
  // the address already had its own, a fresh one is not tried and the error goes to the caller.
  bool hadOwn = storedDevice(key).has_value();
  try {
    co_await action(useDeviceFor(email));
    co_return;
  } catch (const api::ApiError& e) {
    if (e.code != "bad_device" || hadOwn) throw;
  }
  // Reached only after bad_device with the default identity. The retry stands outside the handler
  // because co_await is not allowed inside one. The action may thus run twice, and a second
  // failure is passed on.
  DeviceRecord fresh;
  fresh.id = crypto::newId();
  fresh.secret = SecretString(crypto::randomToken(32));
  fresh.name = device_.name;
  fresh.platform = opts_.platform;
  opts_.store->set(key, fresh.toJson().dump());
  co_await action(useDeviceFor(email));
}

// ---- Remembered accounts

std::vector<RememberedAccount> VaultClient::accounts() {
  std::vector<RememberedAccount> list;
  auto text = opts_.store->get(kAccountsKey);
  if (!text) return list;
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_array()) return list;
  for (const auto& entry : j) {
    if (auto a = RememberedAccount::fromJson(entry)) list.push_back(std::move(*a));
  }
  // The entries hold their own copies by now, so the parsed text of the account keys can go.
  wipeJson(j);
  return list;
}

void VaultClient::rememberAccount(const RememberedAccount& account) {
  auto list = accounts();
  const auto email = lowerTrimmed(account.email);
  // An entry goes if either its id or its address matches, so an account that changed its address,
  // or an address now used by another account, leaves no duplicate. The new entry goes to the
  // front.
  std::erase_if(list, [&](const RememberedAccount& a) {
    return a.accountId == account.accountId || lowerTrimmed(a.email) == email;
  });
  list.insert(list.begin(), account);
  Json out = Json::array();
  for (const auto& a : list) out.push_back(a.toJson());
  storeAccounts(*opts_.store, out);
}

void VaultClient::forgetAccount(const std::string& id) {
  removeReplica(id);
  auto list = accounts();
  std::erase_if(list, [&](const RememberedAccount& a) { return a.accountId == id; });
  Json out = Json::array();
  for (const auto& a : list) out.push_back(a.toJson());
  storeAccounts(*opts_.store, out);
}

std::optional<RememberedAccount> VaultClient::rememberedFor(const std::string& id) {
  // Entries with only an address have an empty id, and an empty search would match the first of
  // them.
  if (id.empty()) return std::nullopt;
  for (auto& a : accounts())
    if (a.accountId == id) return a;
  return std::nullopt;
}

std::optional<SecretString> VaultClient::accountKey() {
  auto entry = rememberedFor(accountId());
  if (!entry || entry->accountKey.empty()) return std::nullopt;
  return entry->accountKey;
}

void VaultClient::remember() {
  auto entry = rememberedFor(accountId());
  // Only an account that is already remembered is refreshed; this never adds one.
  if (!entry || !me_.is_object()) return;
  const auto& account = me_.value("account", Json::object());
  const auto& team = me_.contains("team") && me_["team"].is_object() ? me_["team"] : Json::object();
  entry->name = account.value("name", entry->name);
  entry->email = account.value("email", entry->email);
  // A missing team name clears the old one, while name, address and plan keep their stored values.
  entry->teamName = team.value("name", std::string());
  entry->plan = team.value("plan", entry->plan);
  rememberAccount(*entry);
}

// ---- Lock

void VaultClient::wipeSecrets() noexcept {
  keys_.reset();  // the key set wipes itself
  dropReplicaAhead();
  for (auto& [id, vault] : vaults_) crypto::wipeMemory(vault.key.data(), vault.key.size());
  vaults_.clear();
  for (auto& [id, entry] : items_) wipeJson(entry.item);  // passwords and file keys
  items_.clear();
  wipeJson(prefs_);
  prefs_ = emptyPrefs();
  setMe(nullptr);
  metaSeen_.clear();
  madeAfterListing_.clear();
  listedIn_.clear();
  vouchers_.clear();
  directory_.clear();
  trustWarnings_.clear();
  trustReady_ = false;
  prefsLoaded_ = false;
  replica_ = ReplicaRecords();
  pending_.clear();
  offline_ = false;
  api_->offline = false;
  offlineProof_.reset();
}

void VaultClient::setMe(Json me) {
  auto teamId = [](const Json& record) {
    return record.is_object() && record.contains("team") && record["team"].is_object()
               ? record["team"].value("id", std::string())
               : std::string();
  };
  // Another organisation: its keys are worked out afresh.
  if (teamId(me) != teamId(me_)) trustReady_ = false;
  me_ = std::move(me);
  applyToolPolicies(me_);
  // The organisation keeps its vaults off devices: the replica goes as soon as that is known.
  if (me_.is_object() && !policyFlag(me_, "allowOffline")) removeReplica(accountId());
}

Task<void> VaultClient::lock() {
  auto self = shared_from_this();
  closed_ = true;
  pollTimer_.cancel();
  // Secrets go first: a slow or unreachable service must not keep them alive for the
  // logout's whole time limit.
  auto session = std::move(api_->session);
  api_->session.reset();
  wipeSecrets();
  emit();
  if (session) {
    api_->session = std::move(session);
    try {
      co_await api_->logout();
    } catch (...) {
      // Offline or already signed out: nothing more to do.
    }
    api_->session.reset();
  }
  // Key work and polling see the wiped keys at their next step and stop there; until they
  // have, a request of theirs may still be on its way back to this client's loop.
  co_await backgroundEnded();
}

void VaultClient::requireKeys() const {
  if (!keys_) throw zqr::protocol::LockedError();
}

}  // namespace zqr::client
