#pragma once
// An account's key pairs (X25519 for sealed boxes, Ed25519 for signatures), how they are
// wrapped under the account unlock key, sealed keys, key signatures and fingerprints.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/bytes.hpp"
#include "crypto/envelope.hpp"

namespace zqr::crypto {

struct KeySet {
  Bytes boxPk;         // 32 bytes, X25519
  SecretBytes boxSk;   // 32 bytes
  Bytes signPk;        // 32 bytes, Ed25519
  SecretBytes signSk;  // 64 bytes
};

// The public half as published by the service: base64 of boxPk and signPk.
struct PublicKeys {
  std::string box;
  std::string sign;
  bool operator==(const PublicKeys&) const = default;
};

nlohmann::ordered_json publicKeysToJson(const PublicKeys& keys);  // {"box","sign"}
PublicKeys publicKeysFromJson(const nlohmann::json& json);
void to_json(nlohmann::json& json, const PublicKeys& keys);
void from_json(const nlohmann::json& json, PublicKeys& keys);

KeySet newKeySet();
PublicKeys publicKeysOf(const KeySet& keys);

// The envelope of {"boxSk","signSk","boxPk","signPk"} under `key`, bound to
// "zqr|account:{accountId}|1".
Envelope wrapKeySet(ByteView key, std::string_view accountId, const KeySet& keys);
// Throws DecryptError for a wrong key, another account's envelope or damaged contents.
KeySet unwrapKeySet(ByteView key, std::string_view accountId, const Envelope& wrapped);

// base64 of crypto_box_seal of `message` to the recipient's X25519 public key.
std::string sealTo(ByteView recipientBoxPk, ByteView message);
// Opens a sealed box with the key set's box pair; throws "incorrect key pair for the given
// ciphertext" when it does not open.
SecretBytes openSealed(std::string_view sealedBase64, const KeySet& keys);

// base64 of an Ed25519 detached signature.
std::string signDetached(ByteView message, ByteView signSk);
// False for a wrong signature and for malformed input (bad base64, wrong sizes).
bool verifyDetached(ByteView message, std::string_view signatureBase64, ByteView signPk) noexcept;

// "zqr-confirm|v1|{teamId}|{accountId}|{box}|{sign}": what an administrator signs to vouch
// for a member's public keys.
std::string keySignatureMessage(std::string_view teamId, std::string_view accountId,
                                std::string_view box, std::string_view sign);

// "zqr-role|v1|{teamId}|{accountId}|{box}|{sign}|{role}|{version}": what the organisation's owner
// signs to make a person with these keys an administrator (or to take the role back).
std::string roleStatementMessage(std::string_view teamId, std::string_view accountId, std::string_view box,
                                 std::string_view sign, std::string_view role, std::int64_t version);

// "zqr-recovery|v1|{teamId}|{version}|{pub}": what an administrator signs to publish the
// organisation's recovery public key.
std::string recoveryKeyMessage(std::string_view teamId, std::int64_t version, std::string_view pub);

// "zqr-wrap|v1|{vaultId}|{keyVersion}|{recipientBox}|{wrappedKey}": what the sender of a wrapped
// vault key signs, so the recipient knows who handed it the key.
std::string wrappedKeyMessage(std::string_view vaultId, std::int64_t keyVersion, std::string_view recipientBox,
                              std::string_view wrappedKey);

// Whether a 32-byte X25519 secret key belongs to the public key.
bool boxPairMatches(ByteView secretKey, ByteView publicKey) noexcept;

// BLAKE2b-80 of "{box}|{sign}", upper-case hex in five groups of four ("XXXX XXXX ...").
std::string keyFingerprint(const PublicKeys& keys);

}  // namespace zqr::crypto
