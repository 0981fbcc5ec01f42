/*
 * Turns a password or recovery code into keys in two stages: slow Argon2id stretching, then fast
 * HKDF steps whose labels keep the results apart. Account secrets and recovery keys go through
 * stretchPassword, while share keys and the recovery proof start from key material and skip it.
 * KdfRecord carries the salt and limits through JSON. A change to the salt, the limits, a label or
 * the text normalisation gives different keys, so data locked under the old ones no longer opens.
 */
#include "crypto/kdf.hpp"

#include <sodium.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/unicode_text.hpp"

namespace zqr::crypto {
namespace {

constexpr std::size_t recoveryCodeBytes = 15;
constexpr std::size_t recoveryGroupLength = 4;

// Upper-cased, with everything but 0-9 and A-Z removed.
SecretString upperAlphanumeric(std::string_view text) {
  const SecretString upper = upperCase(text);
  SecretString out;
  out.reserve(upper.size());
  for (char c : upper) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out.push_back(c);
  }
  return out;
}

}  // namespace

KdfRecord KdfRecord::fresh(const KdfParams& params) {
  KdfRecord record;
  record.opslimit = params.opslimit;
  record.memlimit = params.memlimit;
  record.salt = randomBytes(kdfSaltLength);
  return record;
}

nlohmann::ordered_json kdfToJson(const KdfRecord& record) {
  nlohmann::ordered_json json;
  json["alg"] = record.alg;
  json["opslimit"] = record.opslimit;
  json["memlimit"] = record.memlimit;
  json["salt"] = toBase64(record.salt);
  return json;
}

KdfRecord kdfFromJson(const nlohmann::json& json) {
  KdfRecord record;
  // A missing `alg` falls back to the default, while at() throws when one of the other fields is
  // absent.
  record.alg = json.value("alg", std::string("argon2id13"));
  record.opslimit = json.at("opslimit").get<std::uint64_t>();
  record.memlimit = json.at("memlimit").get<std::uint64_t>();
  // The salt's length is not checked here; stretchPassword rejects one that is not 16 bytes.
  record.salt = fromBase64(json.at("salt").get<std::string>());
  return record;
}

void to_json(nlohmann::json& json, const KdfRecord& record) { json = kdfToJson(record); }
void from_json(const nlohmann::json& json, KdfRecord& record) { record = kdfFromJson(json); }

SecretBytes stretchPassword(std::string_view password, ByteView salt, std::uint64_t opslimit,
                            std::uint64_t memlimit) {
  requireSodium();
  if (salt.size() != crypto_pwhash_SALTBYTES) {
    throw std::invalid_argument("Argon2id salt must be 16 bytes");
  }
  // Where size_t has 32 bits, the cast below would cut a larger limit short: 4294967296 would
  // become 0.
  if (memlimit > std::numeric_limits<std::size_t>::max()) {
    throw std::runtime_error("Argon2id memory limit is out of range");
  }
  // The same text can be typed as different code points. NFKD turns U+00E9 into U+0065 U+0301, so
  // both spellings give the same key.
  const SecretString normalized = normalizeNfkd(password);
  SecretBytes out(32);
  if (crypto_pwhash(out.data(), out.size(), normalized.data(), normalized.size(), salt.data(),
                    opslimit, static_cast<std::size_t>(memlimit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // libsodium reports out-of-memory and out-of-range limits alike.
    throw std::runtime_error("Argon2id could not run with these parameters (out of memory?)");
  }
  return out;
}

SecretString normaliseEmail(std::string_view email) { return lowerCase(trimWhitespace(email)); }

AccountSecrets deriveAccountSecrets(std::string_view masterPassword, ByteView accountKeySecret,
                                    std::string_view email, ByteView kdfSalt, ByteView srpSalt,
                                    std::uint64_t opslimit, std::uint64_t memlimit) {
  if (accountKeySecret.size() != accountKeySecretLength) {
    throw std::invalid_argument("account key secret must be 16 bytes");
  }
  const SecretBytes stretched = stretchPassword(masterPassword, kdfSalt, opslimit, memlimit);
  // The input is 32 stretched bytes followed by the 16-byte account key secret, so neither is
  // enough alone. The normalised e-mail is the HKDF salt, which means a new address changes both
  // secrets below even if the password stays the same.
  const SecretBytes mixed = hkdfKey(concatSecret({stretched, accountKeySecret}),
                                    textBytes(normaliseEmail(email)), "zqr/mix/v1");
  AccountSecrets secrets;
  secrets.auk = hkdfKey(mixed, {}, "zqr/auk/v1");
  // Only srpX depends on srpSalt, so replacing that salt gives a new sign-in value and leaves auk
  // unchanged.
  secrets.srpX = hkdfKey(mixed, srpSalt, "zqr/srp/v1");
  return secrets;
}

SecretString newRecoveryCode() {
  // 15 bytes are 120 bits, which base32 turns into exactly 24 characters with no bits left over:
  // six groups of four, 29 characters with the dashes.
  return formatRecoveryCode(base32Encode(randomSecret(recoveryCodeBytes)));
}

SecretString formatRecoveryCode(std::string_view code) {
  SecretString kept;
  for (char c : code) {
    if (c >= 'a' && c <= 'z') kept.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept.push_back(c);
  }
  SecretString out;
  // Room for one dash per full group, which is at most one too many: 24 characters reserve 30 and
  // use 29.
  out.reserve(kept.size() + kept.size() / recoveryGroupLength);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Testing i > 0 avoids a leading dash, and since a dash goes in only before a further
    // character, none trails.
    if (i > 0 && i % recoveryGroupLength == 0) out.push_back('-');
    out.push_back(kept[i]);
  }
  return out;
}

SecretBytes deriveRecoveryKey(std::string_view code, ByteView codeSalt, const KdfParams& params) {
  // Case and dashes must go before stretching, so that "ab12-cd34" and "AB12CD34" give the same
  // key. A letter O stays an O and is not read as zero.
  const SecretString canonical = upperAlphanumeric(code);
  const SecretBytes stretched =
      stretchPassword(canonical, codeSalt, params.opslimit, params.memlimit);
  return hkdfKey(stretched, {}, "zqr/recovery/v1");
}

SecretBytes codeAuth(ByteView recoveryKey) {
  // The label differs from the one in deriveRecoveryKey, and HKDF is one-way, so this value can be
  // sent without giving away its input.
  return hkdfKey(recoveryKey, {}, "zqr/recovery-auth/v1");
}

SecretBytes deriveShareKey(ByteView linkSecret, std::optional<std::string_view> recipientEmail) {
  // Without a recipient the salt is empty and the key depends on the link secret alone. With one,
  // the opener must supply the same address, though case and outer spaces do not matter.
  const SecretString salt = recipientEmail ? normaliseEmail(*recipientEmail) : SecretString();
  return hkdfKey(linkSecret, textBytes(salt), "zqr/share/v1");
}

}  // namespace zqr::crypto
