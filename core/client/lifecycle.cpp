// Sign-up, sign-in with device confirmation, unlock and the first load.
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "client/sealing.hpp"
#include "client/vault_client.hpp"
#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"
#include "crypto/unicode_text.hpp"
#include "runtime/log.hpp"
#include "runtime/worker.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {
// The unlock form asks for the master password only; the rest is remembered on the device.
constexpr const char* kWrongMasterPassword = "That master password isn’t right. Check it and try again.";

// The same trim as key derivation and the remembered-account lookup (Unicode white space).
std::string trimmed(std::string_view text) { return std::string(crypto::trimWhitespace(text)); }

std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// At sign-up the new account key must reach the person even when the device cannot keep it:
// they write it down from the Recovery Kit instead.
void rememberAtSignUp(VaultClient& client, const RememberedAccount& entry) {
  try {
    client.rememberAccount(entry);
  } catch (const StoreError& e) {
    runtime::logWarning(std::string("Could not remember the new account on this device: ") + e.what());
  }
}

// Argon2id takes a second or more with the standard parameters, so it runs off the core thread
// and the core keeps answering meanwhile. The job holds its own copies of the inputs (the secret
// ones in wiping buffers, wiped on the worker when it is done); only the result comes back.
Task<crypto::AccountSecrets> deriveOffCoreThread(const SecretString& password, ByteView accountKeySecret,
                                                 std::string email, Bytes kdfSalt, Bytes srpSalt,
                                                 std::uint64_t opslimit, std::uint64_t memlimit) {
  auto job = [password = SecretString(password), secret = SecretBytes(accountKeySecret.begin(), accountKeySecret.end()),
              email = std::move(email), kdfSalt = std::move(kdfSalt), srpSalt = std::move(srpSalt), opslimit,
              memlimit] {
    return crypto::deriveAccountSecrets(password, secret, email, kdfSalt, srpSalt, opslimit, memlimit);
  };
  co_return co_await runtime::offCoreThread(job);
}

// opts.kdf replaces the standard limits when it is set; signUp still falls back to the light set
// when deriving with it throws.
crypto::KdfParams kdfFor(const ClientOptions& opts) {
  if (opts.kdf) return {opts.kdf->opslimit, opts.kdf->memlimit};
  return crypto::standardKdf;
}

}  // namespace

Task<SignUpResult> VaultClient::signUp(SignUpInput in) {
  auto self = shared_from_this();
  crypto::initSodium();
  const std::string email = trimmed(in.email);
  const std::string name = trimmed(in.name);
  const std::string accountId = crypto::newId();
  auto accountKey = crypto::newAccountKey();
  auto kdf = crypto::KdfRecord::fresh(kdfFor(opts_));
  const Bytes srpSalt = crypto::randomBytes(16);

  crypto::AccountSecrets secrets;
  bool tooLittleMemory = false;
  try {
    secrets = co_await deriveOffCoreThread(in.password, accountKey.secret, email, kdf.salt, srpSalt, kdf.opslimit,
                                           kdf.memlimit);
  } catch (const std::exception&) {
    tooLittleMemory = true;
  }
  if (tooLittleMemory) {
    // Too little memory for the standard set: the light set, with the same salts.
    kdf.opslimit = crypto::lightKdf.opslimit;
    kdf.memlimit = crypto::lightKdf.memlimit;
    secrets = co_await deriveOffCoreThread(in.password, accountKey.secret, email, kdf.salt, srpSalt, kdf.opslimit,
                                           kdf.memlimit);
  }

  auto keySet = crypto::newKeySet();
  const std::string vaultId = crypto::newId();
  auto vaultKey = crypto::newSymmetricKey();

  Json kdfJson;
  crypto::to_json(kdfJson, kdf);
  Json publicKeys;
  crypto::to_json(publicKeys, crypto::publicKeysOf(keySet));
  Json privBundle;
  crypto::to_json(privBundle, crypto::wrapKeySet(secrets.auk, accountId, keySet));
  // Even one's own vault keys carry the sender's signature: a key the service made up would not.
  const std::string wrappedPrimary = crypto::sealTo(keySet.boxPk, vaultKey);
  const std::string primaryMessage =
      crypto::wrappedKeyMessage(vaultId, 1, crypto::toBase64(keySet.boxPk), wrappedPrimary);
  const std::string primarySig = crypto::signDetached(
      ByteView(reinterpret_cast<const std::uint8_t*>(primaryMessage.data()), primaryMessage.size()), keySet.signSk);
  Json body = {
      {"accountId", accountId},
      {"email", email},
      {"name", name},
      {"plan", in.plan},
      {"teamName", in.teamName},
      {"kdf", kdfJson},
      {"srpSalt", crypto::toBase64(srpSalt)},
      {"srpVerifier", crypto::toBase64(crypto::makeVerifier(secrets.srpX))},
      {"publicKeys", publicKeys},
      {"privBundle", privBundle},
      {"privateVault",
       {{"id", vaultId},
        {"encMeta", sealJson(vaultKey, Json{{"name", "Private"}, {"description", "Only you can see this vault."}},
                             "vault:" + vaultId, 1)},
        {"wrappedKey", wrappedPrimary},
        {"wrapSig", primarySig}}},
  };
  if (!in.inviteToken.empty()) body["invite"] = {{"token", in.inviteToken}};
  if (!in.idpTicket.empty()) body["idpTicket"] = in.idpTicket;

  Json answer;
  co_await withDevice(email, [&](DeviceRecord device) -> Task<void> {
    body["device"] = device.toJson();
    answer = co_await api_->registerAccount(body);
  });
  auto session = answer.is_object() && answer.contains("session") ? api::Session::fromJson(answer["session"]) : std::nullopt;
  if (!session) throw std::runtime_error("The server did not start a session. Try signing in.");
  api_->session = std::move(*session);
  keys_ = std::move(keySet);
  closed_ = false;
  replica_.signIn = Json{{"kdf", kdfJson}, {"srpSalt", crypto::toBase64(srpSalt)}};

  // The account exists from here on: remember it with its key before anything else can fail, so a
  // failed first load leaves an account this device can unlock rather than one nobody can open.
  RememberedAccount entry;
  entry.accountId = accountId;
  entry.email = email;
  entry.name = name;
  entry.accountKey = accountKey.formatted;
  entry.teamName = in.teamName;
  entry.plan = in.plan;
  rememberAtSignUp(*this, entry);

  co_await loadAll(true);

  const Json& team = me_.is_object() && me_.contains("team") && me_["team"].is_object() ? me_["team"] : Json::object();
  const std::string plan = text(team, "plan").empty() ? in.plan : text(team, "plan");
  if (in.inviteToken.empty() && (plan == "families" || plan == "starter" || plan == "business")) {
    const std::string kind = plan == "families" ? "family" : "team";
    Json everyone = Json::object();
    everyone["kind"] = "everyone";
    everyone["id"] = "";
    everyone["perms"] = 63;  // view, copy, create, edit, delete and share
    Json grants = Json::array();
    grants.push_back(std::move(everyone));
    std::string description = "Everyone in your " + kind + " can use this vault.";
    try {
      co_await createSharedVault(std::string("Shared"), std::move(description), std::move(grants));
    } catch (const std::exception&) {
      runtime::logWarning("Could not create the Shared vault");
    }
  }

  entry.teamName = text(team, "name");
  entry.plan = plan;
  rememberAtSignUp(*this, entry);
  connect();
  co_return SignUpResult{accountKey.formatted};
}

// The common end of both ways in: signIn calls it at once when the server starts a session, and
// the device-code callback calls it after the code is accepted. The order matters: the session
// lets me() be fetched, its bundle gives keys_, and loadAll needs both.
Task<void> VaultClient::completeSignIn(Json sessionJson, SecretBytes auk, SecretString accountKey) {
  auto session = api::Session::fromJson(sessionJson);
  if (!session) throw std::runtime_error("The server did not start a session. Try again.");
  api_->session = std::move(*session);
  Json me = co_await api_->me();
  // value() returns a copy, so `account` can still be read below after `me` has been moved into
  // setMe.
  const Json& account = me.value("account", Json::object());
  const std::string accountId = text(account, "id");
  auto bundle = crypto::envelopeFromJson(me.at("keys").at("privBundle"));
  keys_ = crypto::unwrapKeySet(auk, accountId, bundle);
  setMe(std::move(me));
  closed_ = false;
  co_await loadAll(false);

  const Json& team = me_.contains("team") && me_["team"].is_object() ? me_["team"] : Json::object();
  RememberedAccount entry;
  entry.accountId = accountId;
  entry.email = text(account, "email");
  entry.name = text(account, "name");
  entry.accountKey = accountKey;
  entry.teamName = text(team, "name");
  entry.plan = text(team, "plan");
  // The entry is built from scratch, so an avatar kept on this device has to be carried over.
  if (auto old = rememberedFor(accountId)) entry.avatar = old->avatar;
  rememberAccount(entry);
  connect();
}

Task<void> VaultClient::signIn(SignInInput in) {
  auto self = shared_from_this();
  crypto::initSodium();
  auto secret = crypto::parseAccountKey(in.accountKey);  // its messages reach the user unchanged
  auto canonical = crypto::formatAccountKey(secret);
  const std::string email = trimmed(in.email);

  co_await withDevice(email, [&](DeviceRecord device) -> Task<void> {
    Json init = co_await api_->srpInit(email, signInTimeoutMs_);
    auto kdf = crypto::kdfFromJson(init.at("kdf"));
    replica_.signIn = Json{{"kdf", init.at("kdf")}, {"srpSalt", init.at("srpSalt")}};
    auto srpSalt = crypto::fromBase64(init.at("srpSalt").get<std::string>());
    auto secrets =
        co_await deriveOffCoreThread(in.password, secret, email, kdf.salt, srpSalt, kdf.opslimit, kdf.memlimit);
    if (replicaText_) readReplicaAhead(secrets.auk, init.at("kdf"), init.at("srpSalt"));
    auto start = crypto::srpStart();
    auto proof = crypto::srpClientProof(start, crypto::fromBase64(init.at("B").get<std::string>()), secrets.srpX);
    Json verify = {{"challengeId", init.at("challengeId")},
                   {"A", crypto::toBase64(start.A)},
                   {"M1", crypto::toBase64(proof.M1)},
                   {"device", device.toJson()}};
    if (!in.idpTicket.empty()) verify["idpTicket"] = in.idpTicket;
    Json answer = co_await api_->srpVerify(std::move(verify));

    // The server proves it knows the verifier before anything in its answer is used.
    bool proven = false;
    try {
      proven = crypto::srpCheckServer(proof, crypto::fromBase64(text(answer, "M2")));
    } catch (const std::exception&) {
      proven = false;
    }
    if (!proven) throw std::runtime_error("The server could not prove it knows your account. Sign-in stopped.");

    if (answer.contains("session") && answer["session"].is_object()) {
      co_await completeSignIn(answer["session"], std::move(secrets.auk), canonical);
      co_return;
    }
    // The service asks this device to confirm itself again: it no longer knows the device (removed
    // from the account), so the device no longer keeps the account's replica.
    dropReplicaForEmail(email);
    dropReplicaAhead();
    const Json& pending = answer.value("deviceVerification", Json::object());
    // The auk stays inside `finish` until the code arrives, and nowhere else.
    auto auk = std::make_shared<SecretBytes>(std::move(secrets.auk));
    auto keyText = std::make_shared<SecretString>(canonical);
    std::weak_ptr<VaultClient> weak = weak_from_this();
    const std::string pendingId = text(pending, "pendingId");
    DeviceRecord usedDevice = device;
    NeedsDeviceCode needsCode(pendingId, text(pending, "email"), email,
                              [weak, auk, keyText, pendingId, usedDevice](std::string code) -> Task<void> {
                                auto client = weak.lock();
                                if (!client) throw zqr::protocol::LockedError();
                                Json body = Json::object();
                                body["pendingId"] = pendingId;
                                body["code"] = code;
                                body["device"] = usedDevice.toJson();
                                Json answer = co_await client->api_->deviceVerify(std::move(body));
                                co_await client->completeSignIn(answer.value("session", Json()), *auk, *keyText);
                              });
    needsCode.resend = [weak, pendingId, usedDevice]() -> Task<void> {
      auto client = weak.lock();
      if (!client) throw zqr::protocol::LockedError();
      Json body = Json::object();
      body["pendingId"] = pendingId;
      body["device"] = usedDevice.toJson();
      co_await client->api_->deviceResend(std::move(body));
    };
    throw needsCode;
  });
}

Task<void> VaultClient::unlock(RememberedAccount account, SecretString password, std::string idpTicket) {
  try {
    co_await unlockWithReplica(std::move(account), std::move(password), std::move(idpTicket));
  } catch (const api::ApiError& e) {
    if (e.code != "bad_credentials") throw;
    throw api::ApiError(e.status, e.code, kWrongMasterPassword, e.body);
  }
}

Task<void> VaultClient::unlockOnline(RememberedAccount account, SecretString password, std::string idpTicket) {
  SignInInput in;
  in.email = account.email;
  in.accountKey = account.accountKey;
  in.password = password;
  in.idpTicket = idpTicket;
  if (account.pendingEmail.empty()) co_return co_await signIn(std::move(in));
  // An address change of unknown outcome: the old address is refused once it went through.
  try {
    co_await signIn(std::move(in));
    co_return;
  } catch (const api::ApiError& e) {
    if (e.code != "bad_credentials") throw;
  }
  SignInInput changed;
  changed.email = account.pendingEmail;
  changed.accountKey = account.accountKey;
  changed.password = std::move(password);
  changed.idpTicket = std::move(idpTicket);
  co_await signIn(std::move(changed));
}

Task<void> VaultClient::loadAll(bool fetchMe) {
  auto self = shared_from_this();
  if (fetchMe || !me_.is_object()) {
    Json me = co_await api_->me();
    if (!keys_) co_return;
    setMe(std::move(me));
  }
  ++loadingAll_;
  struct Done {
    int& count;
    ~Done() { --count; }
  } done{loadingAll_};
  // Preferences load alongside the vaults; a failure counts as no preferences. An answer that
  // left before this client saved them (the trust pin is saved during the vault list) is stale.
  const std::uint64_t writesBefore = prefsWrites_;
  auto prefsAnswer = runtime::Shared<Json>::start(ex_, [self]() -> Task<Json> {
    try {
      co_return co_await self->api_->getPrefs();
    } catch (...) {
      co_return Json();
    }
  });
  co_await loadVaults();
  Json answer = co_await prefsAnswer.wait();
  if (!keys_) co_return;
  if (prefsWrites_ == writesBefore) {
    if (answer.is_object()) replica_.prefs = answer;
    try {
      co_await loadPrefs(std::move(answer));
    } catch (...) {
    }
  }
  saveReplica();
}

}  // namespace zqr::client
