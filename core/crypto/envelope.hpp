#pragma once
// The envelope {v, n, c}: XChaCha20-Poly1305 ciphertext bound by associated data
// ("zqr|{context}|{version}", see domainTag) to the one record it belongs to.

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

inline constexpr int envelopeVersion = 1;
inline constexpr std::size_t symmetricKeyLength = 32;

struct Envelope {
  int v = envelopeVersion;
  std::string n;  // base64 of the 24-byte nonce
  std::string c;  // base64 of the ciphertext followed by its 16-byte tag
};

// Wrong key, wrong associated data, altered or malformed ciphertext: all look the same.
class DecryptError : public std::runtime_error {
 public:
  DecryptError() : std::runtime_error("Decryption failed: wrong key or damaged data") {}
  static constexpr const char* errorName = "DecryptError";
  const char* name() const noexcept { return errorName; }
};

// {"v":1,"n":"...","c":"..."} in exactly that order.
nlohmann::ordered_json envelopeToJson(const Envelope& envelope);
// Throws "Unsupported ciphertext version" unless `json` is an object whose `v` is 1, and
// DecryptError when `n` or `c` is not a string.
Envelope envelopeFromJson(const nlohmann::json& json);
Envelope envelopeFromJson(const nlohmann::ordered_json& json);
void to_json(nlohmann::json& json, const Envelope& envelope);
void from_json(const nlohmann::json& json, Envelope& envelope);

// 32 random bytes (crypto_aead_xchacha20poly1305_ietf_keygen).
SecretBytes newSymmetricKey();

Envelope encryptBytes(ByteView key, ByteView plaintext, ByteView associatedData);
// Throws "Unsupported ciphertext version" first, then DecryptError for any other failure.
SecretBytes decryptBytes(ByteView key, const Envelope& envelope, ByteView associatedData);
// The same into `plaintext`, whose capacity is reused (and kept: a caller may reserve room past
// the text). The caller wipes it.
void decryptBytesInto(ByteView key, const Envelope& envelope, ByteView associatedData, SecretBytes& plaintext);

// The UTF-8 of the value's compact JSON text, encrypted.
Envelope encryptJson(ByteView key, const nlohmann::json& value, ByteView associatedData);
Envelope encryptJson(ByteView key, const nlohmann::ordered_json& value, ByteView associatedData);
// The parsed value; text that is not JSON throws the parser's error.
nlohmann::json decryptJson(ByteView key, const Envelope& envelope, ByteView associatedData);
// The same, decrypting into `scratch`, which is reused from call to call and wiped before this
// returns: a bulk load then locks and wipes one buffer instead of allocating one per record.
nlohmann::json decryptJson(ByteView key, const Envelope& envelope, ByteView associatedData, SecretBytes& scratch);
// The same, keeping the members in the order they were written.
nlohmann::ordered_json decryptOrderedJson(ByteView key, const Envelope& envelope,
                                          ByteView associatedData);

}  // namespace zqr::crypto
