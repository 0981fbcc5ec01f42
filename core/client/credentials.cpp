// Credential changes of the signed-in person: the local master-password check, master-password
// and e-mail changes (new derivation, new SRP verifier, the same key set re-wrapped), and
// closing the account.
//
// Each change is one request that the service applies whole, and it keeps this session: when
// its answer is lost, the session itself tells which credentials are in force.
#include "api/api_error.hpp"
#include "client/vault_client.hpp"
#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"
#include "crypto/unicode_text.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

constexpr const char* kNoAccountKey = "This device doesn’t have your account key.";

std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// No answer, or a failure of the service or the way to it: the change may have been applied.
bool outcomeUnknown(const api::ApiError& e) { return e.status == 0 || e.status >= 500; }

crypto::KdfParams kdfFor(const ClientOptions& opts) {
  if (opts.kdf) return {opts.kdf->opslimit, opts.kdf->memlimit};
  return crypto::standardKdf;
}

}  // namespace

struct VaultClient::ChangeProof {
  Json proof;
  crypto::SrpProof srp;
  void check(const Json& answer) const {
    bool proven = false;
    try {
      proven = crypto::srpCheckServer(srp, crypto::fromBase64(text(answer, "M2")));
    } catch (const std::exception&) {
    }
    if (!proven) throw std::runtime_error("Server proof mismatch");
  }
};

Task<VaultClient::ChangeProof> VaultClient::proveCurrentPassword(const SecretString& password) {
  auto key = accountKey();
  if (!key) throw std::runtime_error(kNoAccountKey);
  auto secret = crypto::parseAccountKey(*key);
  const std::string email = text(me_.value("account", Json::object()), "email");
  Json init = co_await api_->srpInit(email);
  auto kdf = crypto::kdfFromJson(init.at("kdf"));
  auto srpSalt = crypto::fromBase64(init.at("srpSalt").get<std::string>());
  auto secrets = crypto::deriveAccountSecrets(password, secret, email, kdf.salt, srpSalt, kdf.opslimit, kdf.memlimit);
  auto start = crypto::srpStart();
  ChangeProof out;
  out.srp = crypto::srpClientProof(start, crypto::fromBase64(init.at("B").get<std::string>()), secrets.srpX);
  out.proof = {{"challengeId", init.at("challengeId")},
               {"A", crypto::toBase64(start.A)},
               {"M1", crypto::toBase64(out.srp.M1)}};
  co_return out;
}

Json VaultClient::freshCredentials(const SecretString& password, ByteView accountKeySecret, const std::string& email,
                                   const std::string& accountId, const crypto::KeySet& keys) const {
  // New salts with every change; no lighter fallback outside sign-up.
  auto kdf = crypto::KdfRecord::fresh(kdfFor(opts_));
  const Bytes srpSalt = crypto::randomBytes(16);
  auto secrets = crypto::deriveAccountSecrets(password, accountKeySecret, email, kdf.salt, srpSalt, kdf.opslimit,
                                              kdf.memlimit);
  Json kdfJson;
  crypto::to_json(kdfJson, kdf);
  Json privBundle;
  crypto::to_json(privBundle, crypto::wrapKeySet(secrets.auk, accountId, keys));
  return {{"kdf", kdfJson},
          {"srpSalt", crypto::toBase64(srpSalt)},
          {"srpVerifier", crypto::toBase64(crypto::makeVerifier(secrets.srpX))},
          {"privBundle", privBundle}};
}

bool VaultClient::checkMasterPassword(const SecretString& password) {
  if (!me_.is_object()) return false;
  auto key = accountKey();
  if (!key) return false;
  try {
    crypto::initSodium();
    const Json& keys = me_.at("keys");
    auto kdf = crypto::kdfFromJson(keys.at("kdf"));
    auto srpSalt = crypto::fromBase64(keys.at("srpSalt").get<std::string>());
    auto secrets = crypto::deriveAccountSecrets(password, crypto::parseAccountKey(*key),
                                                text(me_.at("account"), "email"), kdf.salt, srpSalt, kdf.opslimit,
                                                kdf.memlimit);
    crypto::unwrapKeySet(secrets.auk, accountId(), crypto::envelopeFromJson(keys.at("privBundle")));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Task<void> VaultClient::changePassword(SecretString current, SecretString next) {
  auto self = shared_from_this();
  if (!keys_ || !me_.is_object()) throw zqr::protocol::LockedError();
  auto key = accountKey();
  if (!key) throw std::runtime_error(kNoAccountKey);
  crypto::initSodium();
  ChangeProof proof = co_await proveCurrentPassword(current);
  if (!keys_) throw zqr::protocol::LockedError();
  const std::string email = text(me_.at("account"), "email");
  Json body = freshCredentials(next, crypto::parseAccountKey(*key), email, accountId(), *keys_);
  body["proof"] = proof.proof;
  Json sent = body;
  // A lost answer needs nothing here: the account key and key set stay, so whichever password
  // is in force opens the account on this device.
  Json answer = co_await api_->putKeys(std::move(body));
  proof.check(answer);
  // The record is refreshed; until then it holds what was just stored, so the local
  // password check already knows the new password.
  for (const char* field : {"kdf", "srpSalt", "privBundle"}) me_["keys"][field] = sent[field];
  try {
    Json fresh = co_await api_->me();
    if (keys_ && fresh.is_object()) setMe(std::move(fresh));
  } catch (const std::exception&) {
  }
  emit();
}

Task<void> VaultClient::startEmailChange(std::string email) {
  if (!keys_) throw zqr::protocol::LockedError();
  co_await api_->startEmailChange(std::string(crypto::trimWhitespace(email)));
}

Task<void> VaultClient::changeEmail(std::string newEmail, std::string code, SecretString password) {
  auto self = shared_from_this();
  if (!keys_ || !me_.is_object()) throw zqr::protocol::LockedError();
  auto key = accountKey();
  if (!key) throw std::runtime_error(kNoAccountKey);
  crypto::initSodium();
  const std::string email(crypto::normaliseEmail(newEmail).view());
  ChangeProof proof = co_await proveCurrentPassword(password);
  if (!keys_) throw zqr::protocol::LockedError();
  Json body = freshCredentials(password, crypto::parseAccountKey(*key), email, accountId(), *keys_);
  body["email"] = email;
  body["code"] = code;
  body["proof"] = proof.proof;
  const std::string id = accountId();
  Json answer;
  std::exception_ptr lost;
  try {
    answer = co_await api_->changeEmail(std::move(body));
  } catch (const api::ApiError& e) {
    if (!outcomeUnknown(e)) throw;
    lost = std::current_exception();
  }
  if (lost) {
    // The answer was lost: the change may be in force. The account record tells; if it cannot
    // be read either, this device keeps the new address beside the old one, and unlocking
    // tries it when the old one is refused.
    bool applied = false, known = false;
    try {
      Json fresh = co_await api_->me();
      known = fresh.is_object();
      applied = known && text(fresh.value("account", Json::object()), "email") == email;
      if (known && keys_) setMe(std::move(fresh));
    } catch (const std::exception&) {
    }
    if (auto entry = rememberedFor(id)) {
      if (applied) {
        entry->email = email;
        entry->pendingEmail.clear();
      } else if (!known) {
        entry->pendingEmail = email;
      }
      rememberAccount(*entry);
    }
    if (!applied) std::rethrow_exception(lost);
    emit();
    co_return;
  }
  proof.check(answer);
  if (auto entry = rememberedFor(id)) {
    entry->email = email;
    entry->pendingEmail.clear();
    rememberAccount(*entry);
  }
  try {
    Json fresh = co_await api_->me();
    if (keys_ && fresh.is_object()) setMe(std::move(fresh));
  } catch (const std::exception&) {
    me_["account"]["email"] = email;
  }
  emit();
}

Task<Json> VaultClient::startClose() {
  if (!keys_) throw zqr::protocol::LockedError();
  Json answer = co_await api_->startClose();
  co_return answer.is_object() ? answer : Json::object();
}

Task<void> VaultClient::closeAccount(std::string code) {
  if (!keys_) throw zqr::protocol::LockedError();
  co_await api_->closeAccount(std::move(code));
  removeReplica(accountId());  // the account is gone; so are its vaults on this device
}

}  // namespace zqr::client
