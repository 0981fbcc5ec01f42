// Account recovery through escrow: administrators keep the organisation's recovery key pair,
// members deposit their key set for it, an administrator re-wraps a member's key set under a
// one-time code, and the member completes the recovery with a new master password and a new
// account key. The key set, and so every vault, stays the same.
#include "api/api_error.hpp"
#include "client/vault_client.hpp"
#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/unicode_text.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

// Carries a member's key set through a chain of wrapped keys. An administrator's client creates
// the recovery pair and seals its secret half for itself and later for other administrators;
// ensureEscrow deposits a member's key set so that this pair can open it. startRecovery walks the
// chain backwards and wraps the key set again under a key derived from a one-time code, which
// recoverAccount uses to open it and register new credentials. The pair must exist before a
// deposit, and the deposit before a recovery. Waits can outlast a lock, hence the repeated tests
// of keys_.
constexpr const char* kNoRecoveryKey = "This device doesn’t have the team recovery key yet. Try again in a minute.";
constexpr const char* kWrongCode = "That recovery code isn’t right. Check it with the person who gave it to you.";

std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference into `me`, or to a shared empty object when there is no team, so callers
// need no null test. Callers that wait afterwards take a copy, because me_ can be replaced
// meanwhile.
const Json& teamOf(const Json& me) {
  static const Json none = Json::object();
  if (!me.is_object()) return none;
  auto it = me.find("team");
  return it != me.end() && it->is_object() ? *it : none;
}

bool hasMembers(const Json& team) {
  const std::string plan = text(team, "plan");
  return plan == "families" || plan == "starter" || plan == "business";
}

// Separates a refusal from a failure after which the service may still have applied the change. A
// 503 or a status of 0 leaves that open, a 409 does not.
bool outcomeUnknown(const api::ApiError& e) { return e.status == 0 || e.status >= 500; }

// The recovery key pair as a key set that opens sealed boxes (no signing half).
crypto::KeySet recoveryPair(const std::string& pubBase64, SecretBytes secret) {
  crypto::KeySet pair;
  pair.boxPk = crypto::fromBase64(pubBase64);
  pair.boxSk = std::move(secret);
  return pair;
}

}  // namespace

Task<void> VaultClient::recoveryTasks() {
  auto self = shared_from_this();
  if (!keys_ || !me_.is_object()) co_return;
  const Json team = teamOf(me_);
  const std::string role = text(team, "role");
  if (!hasMembers(team) || text(team, "status") != "active" || (role != "owner" && role != "admin")) co_return;
  if (!trustReady_) co_await refreshTrust();
  Json state = co_await api_->teamRecovery();
  if (!keys_) co_return;
  const std::string teamId = text(team, "id");
  const Json work = state.value("work", Json::object());
  const bool exists = !text(state, "recoveryPub").empty();
  const std::int64_t version = state.value("version", std::int64_t{0});
  const bool trusted = exists && recoveryKeyTrusted(teamId, version, text(state, "recoveryPub"),
                                                    text(state, "recoverySig"));
  // A new pair when there is none, when someone who held the secret key left the
  // administrators, and when the published key is not signed by anyone this client trusts.
  if (work.value("create", false) || (exists && !trusted)) {
    auto pair = crypto::newKeySet();
    const std::int64_t next = exists ? version + 1 : 1;
    const std::string pub = crypto::toBase64(pair.boxPk);
    const std::string message = crypto::recoveryKeyMessage(teamId, next, pub);
    Json wraps = Json::array();
    wraps.push_back(Json{{"accountId", accountId()}, {"wrappedPriv", crypto::sealTo(keys_->boxPk, pair.boxSk)}});
    Json body = Json::object();
    body["recoveryPub"] = pub;
    body["version"] = next;
    body["recoverySig"] = crypto::signDetached(
        ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), keys_->signSk);
    body["wraps"] = std::move(wraps);
    co_await api_->putTeamRecovery(std::move(body));
    Json fresh = co_await api_->me();
    if (!keys_) co_return;
    setMe(std::move(fresh));
    co_await ensureEscrow();
    co_return;
  }
  const Json& admins = state.contains("adminsWithoutWrap") ? state["adminsWithoutWrap"] : Json();
  if (!work.value("wrap", false) || text(state, "myWrap").empty() || !exists || !admins.is_array() || admins.empty())
    co_return;
  auto secret = crypto::openSealed(text(state, "myWrap"), *keys_);
  // The copy must be the secret half of the signed public key, not one the service made up.
  if (!crypto::boxPairMatches(secret, crypto::fromBase64(text(state, "recoveryPub")))) co_return;
  Json wraps = Json::array();
  for (const auto& admin : admins) {
    auto box = boxKeyFor(admin, teamId);
    if (!box) {
      warnUnverified(admin);
      continue;
    }
    wraps.push_back({{"accountId", text(admin, "accountId")}, {"wrappedPriv", crypto::sealTo(*box, secret)}});
  }
  if (wraps.empty()) co_return;
  Json body = Json::object();
  body["version"] = state.at("version");
  body["wraps"] = std::move(wraps);
  co_await api_->putTeamRecovery(std::move(body));
}

Task<void> VaultClient::ensureEscrow() {
  auto self = shared_from_this();
  if (!keys_ || !me_.is_object()) co_return;
  if (!teamOf(me_).contains("recovery")) {
    Json fresh = co_await api_->me();
    if (!keys_) co_return;
    setMe(std::move(fresh));
  }
  const Json recovery = teamOf(me_).value("recovery", Json());
  if (!recovery.is_object() || text(recovery, "pub").empty()) co_return;
  // Read afresh: the key may be signed by an administrator promoted since the last read.
  co_await refreshTrust();
  if (!keys_) co_return;
  // The key set goes only to a recovery key that an administrator this client trusts signed,
  // at a version no older than the last one it accepted.
  const std::string teamId = text(teamOf(me_), "id");
  const std::string pub = text(recovery, "pub");
  const std::int64_t version = recovery.value("version", std::int64_t{0});
  const Json pin = trustPin();
  const Json accepted = pin.value("recovery", Json());
  const std::int64_t acceptedVersion = accepted.is_object() ? accepted.value("version", std::int64_t{0}) : 0;
  const bool stale = version < acceptedVersion || (version == acceptedVersion && text(accepted, "pub") != pub);
  if (!trustReady_ || stale || !recoveryKeyTrusted(teamId, version, pub, text(recovery, "sig"))) {
    if (trustReady_)
      warnTrust("recovery", "", "",
                "Your organisation’s recovery key isn’t signed by an administrator this device trusts, so no "
                "recovery copy of your account was saved. Ask your administrator to check it.");
    co_return;
  }
  clearTrustWarnings("recovery");
  if (version > acceptedVersion && pin.contains("teamId") && prefsKey()) {
    Json next = prefs_;
    next["trust"]["recovery"] = Json{{"version", version}, {"pub", pub}};
    co_await savePrefs(std::move(next));
    if (!keys_) co_return;
  }
  auto escrowKey = crypto::newSymmetricKey();
  Json encBundle;
  crypto::to_json(encBundle, crypto::wrapKeySet(escrowKey, accountId(), *keys_));
  Json body = Json::object();
  body["version"] = version;
  body["wrappedKey"] = crypto::sealTo(crypto::fromBase64(pub), escrowKey);
  body["encBundle"] = std::move(encBundle);
  co_await api_->putEscrow(std::move(body));
}

Task<SecretString> VaultClient::startRecovery(std::string memberAccountId) {
  auto self = shared_from_this();
  if (!keys_ || memberAccountId.empty()) throw zqr::protocol::LockedError();
  crypto::initSodium();
  Json state = co_await api_->teamRecovery();
  if (!keys_) throw zqr::protocol::LockedError();
  if (text(state, "myWrap").empty() || text(state, "recoveryPub").empty()) throw std::runtime_error(kNoRecoveryKey);
  auto pair = recoveryPair(text(state, "recoveryPub"), crypto::openSealed(text(state, "myWrap"), *keys_));
  // Only the pair this client's own upkeep accepts: signed by a trusted administrator, and the
  // copy really its secret half.
  if (!trustReady_) co_await refreshTrust();
  if (!keys_) throw zqr::protocol::LockedError();
  if (!crypto::boxPairMatches(pair.boxSk, pair.boxPk) ||
      !recoveryKeyTrusted(text(teamOf(me_), "id"), state.value("version", std::int64_t{0}), text(state, "recoveryPub"),
                          text(state, "recoverySig")))
    throw std::runtime_error(kNoRecoveryKey);

  Json escrow = co_await api_->memberEscrow(memberAccountId);
  auto escrowKey = crypto::openSealed(text(escrow, "wrappedKey"), pair);
  auto memberKeys = crypto::unwrapKeySet(escrowKey, memberAccountId, crypto::envelopeFromJson(escrow.at("encBundle")));

  SecretString code = crypto::newRecoveryCode();
  const Bytes codeSalt = crypto::randomBytes(16);
  auto recoveryKey = crypto::deriveRecoveryKey(code, codeSalt);
  Json encBundle;
  crypto::to_json(encBundle, crypto::wrapKeySet(recoveryKey, memberAccountId, memberKeys));
  Json body = Json::object();
  body["codeSalt"] = crypto::toBase64(codeSalt);
  body["codeAuth"] = crypto::toBase64(crypto::codeAuth(recoveryKey));
  body["encBundle"] = std::move(encBundle);
  co_await api_->memberRecovery(memberAccountId, std::move(body));
  // The code exists only here, for the administrator to hand over.
  co_return code;
}

Task<SignUpResult> VaultClient::recoverAccount(RecoverInput in) {
  auto self = shared_from_this();
  crypto::initSodium();
  const std::string email(crypto::trimWhitespace(in.email));
  Json lookup = co_await api_->recoveryLookup(email);
  const std::string accountId = text(lookup, "accountId");
  SecretBytes recoveryKey;
  std::optional<crypto::KeySet> keySet;
  // A wrong code derives a different key and shows itself when the bundle does not open. A missing
  // or malformed salt or bundle ends in the same message.
  try {
    recoveryKey = crypto::deriveRecoveryKey(in.code, crypto::fromBase64(text(lookup, "codeSalt")));
    keySet = crypto::unwrapKeySet(recoveryKey, accountId, crypto::envelopeFromJson(lookup.at("encBundle")));
  } catch (const std::exception&) {
    throw std::runtime_error(kWrongCode);
  }

  auto accountKey = crypto::newAccountKey();
  Json body = freshCredentials(in.password, accountKey.secret, email, accountId, *keySet);
  body["requestId"] = text(lookup, "requestId");
  body["codeAuth"] = crypto::toBase64(crypto::codeAuth(recoveryKey));

  // The new account key is remembered before the service hears of it: if the answer is lost
  // after the service applied the change, this device still holds the key that opens the account.
  auto previous = rememberedFor(accountId);
  RememberedAccount entry = previous.value_or(RememberedAccount{});
  entry.accountId = accountId;
  entry.email = std::string(crypto::normaliseEmail(email).view());
  entry.accountKey = accountKey.formatted;
  entry.pendingEmail.clear();
  rememberAccount(entry);

  Json answer;
  // Holds the failure beyond the handler, since C++ does not allow co_await inside a catch block
  // and the sign-in below has to wait.
  std::exception_ptr lost;
  try {
    co_await withDevice(email, [&](DeviceRecord device) -> Task<void> {
      body["device"] = device.toJson();
      answer = co_await api_->recoveryComplete(body);
    });
  } catch (const api::ApiError& e) {
    if (!outcomeUnknown(e)) {
      // Refused: the old credentials are still the account's.
      if (previous) rememberAccount(*previous);
      else forgetAccount(accountId);
      throw;
    }
    lost = std::current_exception();
  }
  if (lost) {
    // No answer: if the change went through, the new credentials sign in; if it did not, the
    // recovery is still open and can be completed again with the same code.
    SignInInput again;
    again.email = email;
    again.password = in.password;
    again.accountKey = accountKey.formatted;
    bool refused = false;
    try {
      co_await signIn(std::move(again));
    } catch (const api::ApiError& e) {
      // Another failure, such as a second lost connection, settles nothing, so the new key stays
      // remembered and the error goes to the caller.
      if (e.code != "bad_credentials") throw;
      refused = true;
    }
    if (refused) {
      if (previous) rememberAccount(*previous);
      else forgetAccount(accountId);
      // The caller gets the original failure, because the refused sign-in merely showed that the
      // recovery had not gone through.
      std::rethrow_exception(lost);
    }
    // signIn has already opened the session, so the steps below are skipped. The new account key
    // is still returned, as on the normal path.
    co_return SignUpResult{accountKey.formatted};
  }

  auto session = api::Session::fromJson(answer.value("session", Json()));
  // The service has accepted the new credentials by now, so this error leaves the new entry
  // remembered, ready for an ordinary sign-in.
  if (!session) throw std::runtime_error("The server did not start a session. Try signing in.");
  api_->session = std::move(*session);
  // Session and keys are set before loadAll, which needs an unlocked client and refreshes the me_
  // read below. The key set could not be moved earlier, since freshCredentials used it.
  keys_ = std::move(*keySet);
  closed_ = false;
  co_await loadAll(true);
  const Json& account = me_.value("account", Json::object());
  const Json team = teamOf(me_);
  // The address in the loaded record wins, and the typed one stays if the record has none. The
  // entry is then remembered a second time, now with name, team and plan.
  entry.email = text(account, "email").empty() ? entry.email : text(account, "email");
  entry.name = text(account, "name");
  entry.teamName = text(team, "name");
  entry.plan = text(team, "plan");
  rememberAccount(entry);
  connect();
  co_return SignUpResult{accountKey.formatted};
}

}  // namespace zqr::client
