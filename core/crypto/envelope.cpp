/*
 * Seals byte strings and JSON values into versioned envelopes and opens them again with
 * libsodium's XChaCha20-Poly1305. Encryption ends in encryptBytes, which draws the nonce and
 * base64-encodes both parts; decryption ends in decryptInto, which checks version, encoding and
 * sizes before it calls libsodium. The JSON functions are thin layers that serialize before the
 * one or parse after the other. Nothing is kept between calls except a buffer the caller passes
 * in, and both sides must give the same key and associated data or opening fails.
 */
#include "crypto/envelope.hpp"

#include <sodium.h>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "protocol/errors.hpp"

namespace zqr::crypto {
namespace {

constexpr std::size_t nonceLength = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The tag sits behind the ciphertext in one buffer, so this length is added when sizing for
// encryption and subtracted when sizing for decryption.
constexpr std::size_t tagLength = crypto_aead_xchacha20poly1305_ietf_ABYTES;

template <class Json>
Envelope readEnvelope(const Json& json) {
  const auto version = json.is_object() ? json.find("v") : json.end();
  // The order of these tests matters: `version` is dereferenced only once the value is known to be
  // an object holding "v". The comparison is numeric, so 1.0 passes as 1 does, while the string
  // "1" is refused.
  if (!json.is_object() || version == json.end() || !version->is_number() || *version != 1) {
    throw zqr::protocol::UnsupportedVersionError("Unsupported ciphertext version");
  }
  const auto n = json.find("n");
  const auto c = json.find("c");
  if (n == json.end() || c == json.end() || !n->is_string() || !c->is_string()) {
    throw DecryptError();
  }
  return Envelope{envelopeVersion, n->template get<std::string>(), c->template get<std::string>()};
}

// Compact JSON text in wiping memory (it is the plaintext).
template <class Json>
SecretString jsonText(const Json& value) {
  SecretString text;
  // The adapter writes straight into the wiping string; dump() on the value would return the
  // plaintext in an ordinary std::string. The strict handler throws on ill-formed UTF-8 instead of
  // altering the text.
  nlohmann::detail::serializer<Json> writer(
      std::make_shared<nlohmann::detail::output_string_adapter<char, SecretString::Base>>(text),
      ' ', nlohmann::detail::error_handler_t::strict);
  writer.dump(value, false, false, 0);
  return text;
}

}  // namespace

nlohmann::ordered_json envelopeToJson(const Envelope& envelope) {
  nlohmann::ordered_json json;
  json["v"] = envelope.v;
  json["n"] = envelope.n;
  json["c"] = envelope.c;
  return json;
}

Envelope envelopeFromJson(const nlohmann::json& json) { return readEnvelope(json); }
Envelope envelopeFromJson(const nlohmann::ordered_json& json) { return readEnvelope(json); }

void to_json(nlohmann::json& json, const Envelope& envelope) {
  // Converting to nlohmann::json sorts the members by name, so text written from it reads c, n, v;
  // use envelopeToJson directly where the order counts.
  json = envelopeToJson(envelope);
}
void from_json(const nlohmann::json& json, Envelope& envelope) {
  envelope = envelopeFromJson(json);
}

SecretBytes newSymmetricKey() {
  requireSodium();
  SecretBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
  return key;
}

Envelope encryptBytes(ByteView key, ByteView plaintext, ByteView associatedData) {
  requireSodium();
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    throw std::invalid_argument("encryption key must be 32 bytes");
  }
  // Drawn anew for each call, because repeating a nonce under one key would expose relations
  // between plaintexts; 24 random bytes make a repeat negligible.
  const Bytes nonce = randomBytes(nonceLength);
  // A 5-byte plaintext needs 21 bytes here, and an empty one still gives a 16-byte tag.
  Bytes ciphertext(plaintext.size() + tagLength);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(ciphertext.data(), &written, plaintext.data(),
                                             plaintext.size(), associatedData.data(),
                                             associatedData.size(), nullptr, nonce.data(),
                                             key.data());
  ciphertext.resize(static_cast<std::size_t>(written));
  return Envelope{envelopeVersion, toBase64(nonce), toBase64(ciphertext)};
}

namespace {

// Decrypts into `plaintext`, whose capacity is reused (no new allocation once it is large enough).
void decryptInto(ByteView key, const Envelope& envelope, ByteView associatedData, SecretBytes& plaintext) {
  if (envelope.v != envelopeVersion) throw zqr::protocol::UnsupportedVersionError("Unsupported ciphertext version");
  requireSodium();
  Bytes nonce;
  Bytes ciphertext;
  try {
    nonce = fromBase64(envelope.n);
    ciphertext = fromBase64(envelope.c);
  } catch (const Base64Error&) {
    throw DecryptError();
  }
  // The length test must precede the subtraction below, which would wrap around to a huge size for
  // fewer than 16 bytes. Exactly 16 bytes is valid and opens to an empty plaintext.
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || nonce.size() != nonceLength ||
      ciphertext.size() < tagLength) {
    throw DecryptError();
  }
  plaintext.resize(ciphertext.size() - tagLength);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr,
                                                 ciphertext.data(), ciphertext.size(),
                                                 associatedData.data(), associatedData.size(),
                                                 nonce.data(), key.data()) != 0) {
    throw DecryptError();
  }
  plaintext.resize(static_cast<std::size_t>(written));
}

}  // namespace

void decryptBytesInto(ByteView key, const Envelope& envelope, ByteView associatedData, SecretBytes& plaintext) {
  decryptInto(key, envelope, associatedData, plaintext);
}

SecretBytes decryptBytes(ByteView key, const Envelope& envelope, ByteView associatedData) {
  SecretBytes plaintext;
  decryptInto(key, envelope, associatedData, plaintext);
  return plaintext;
}

Envelope encryptJson(ByteView key, const nlohmann::json& value, ByteView associatedData) {
  // The temporary JSON text lives until the end of this full expression, so the bytes stay valid
  // while encryptBytes reads them.
  return encryptBytes(key, textBytes(jsonText(value)), associatedData);
}

Envelope encryptJson(ByteView key, const nlohmann::ordered_json& value, ByteView associatedData) {
  return encryptBytes(key, textBytes(jsonText(value)), associatedData);
}

nlohmann::json decryptJson(ByteView key, const Envelope& envelope, ByteView associatedData) {
  const SecretBytes text = decryptBytes(key, envelope, associatedData);
  return nlohmann::json::parse(text.begin(), text.end());
}

nlohmann::json decryptJson(ByteView key, const Envelope& envelope, ByteView associatedData, SecretBytes& scratch) {
  // Declared before decryption so that its destructor also runs when decryptInto or the parser
  // throws. On success it runs after the returned value has been built, and it clears the bytes
  // without changing the buffer's size.
  struct WipeAfter {
    SecretBytes& buffer;
    ~WipeAfter() { wipeMemory(buffer.data(), buffer.size()); }
  } wipe{scratch};
  decryptInto(key, envelope, associatedData, scratch);
  return nlohmann::json::parse(scratch.begin(), scratch.end());
}

nlohmann::ordered_json decryptOrderedJson(ByteView key, const Envelope& envelope,
                                          ByteView associatedData) {
  const SecretBytes text = decryptBytes(key, envelope, associatedData);
  return nlohmann::ordered_json::parse(text.begin(), text.end());
}

}  // namespace zqr::crypto
