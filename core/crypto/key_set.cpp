/*
 * Creates an account's key pairs, stores them as an encrypted envelope, and uses them to seal,
 * open, sign and verify. wrapKeySet writes a small JSON object by hand and passes it to
 * encryptBytes; unwrapKeySet decrypts it and picks the members out with FlatObjectReader, so
 * secret keys stay in wiping memory both ways. The message builders produce the exact text that
 * signDetached and verifyDetached work on, so signer and verifier must build it from identical
 * fields. Keys are checked for length before libsodium receives them as bare pointers.
 */
#include "crypto/key_set.hpp"

#include <sodium.h>

#include <exception>
#include <type_traits>
#include <stdexcept>

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"

namespace zqr::crypto {
namespace {

// Wrapping and unwrapping both take the tag from here, since any difference makes decryption fail.
// For account "a1" it is the bytes of "zqr|account:a1|1".
Bytes accountTag(std::string_view accountId) {
  return domainTag(std::string("account:").append(accountId), 1);
}

// Expects `json` to hold at least the opening brace: a size of 1 means no member has been written
// yet, so the comma is left out. Nothing is escaped, which holds because the names are plain
// literals and base64 contains no quote or backslash.
void appendMember(SecretString& json, std::string_view name, ByteView value) {
  json.append(json.size() == 1 ? "\"" : ",\"").append(name).append("\":\"");
  json.append(secretToBase64(value)).append("\"");
}

// Reads the flat object {"name":"base64",...} that wrapKeySet writes, without a general JSON
// parser, so no copy of a secret key is left behind in a parser's buffers. Anything else in
// the decrypted text is damaged data.
class FlatObjectReader {
 public:
  // Keeps only a view, so the decrypted text must outlive the reader.
  explicit FlatObjectReader(std::string_view text) : text_(text) {}

  // Scans from the opening brace on each call, so members may come in any order and the first one
  // with the wanted name is taken. For "b" in {"a":"QQ==","b":"Qg=="}, the loop reads a and its
  // value, steps over the comma, then decodes "Qg==" to one byte, which must equal `size`. An
  // empty object fails at the first readString.
  template <class Out>
  Out field(std::string_view wanted, std::size_t size) {
    std::size_t pos = 0;
    expect(pos, '{');
    while (true) {
      const std::string_view name = readString(pos);
      expect(pos, ':');
      const std::string_view value = readString(pos);
      if (name == wanted) return decode<Out>(value, size);
      skipSpace(pos);
      if (pos < text_.size() && text_[pos] == ',') {
        ++pos;
        continue;
      }
      throw DecryptError();  // end of object without the field, or garbage
    }
  }

 private:
  void skipSpace(std::size_t& pos) const {
    while (pos < text_.size() && (text_[pos] == ' ' || text_[pos] == '\n' ||
                                  text_[pos] == '\r' || text_[pos] == '\t')) {
      ++pos;
    }
  }
  // Skips leading white space, then consumes exactly one character; the bounds test comes first so
  // that text ending early is reported as damage and not read past its end.
  void expect(std::size_t& pos, char c) const {
    skipSpace(pos);
    if (pos >= text_.size() || text_[pos] != c) throw DecryptError();
    ++pos;
  }
  std::string_view readString(std::size_t& pos) const {
    expect(pos, '"');
    const std::size_t end = text_.find('"', pos);
    if (end == std::string_view::npos) throw DecryptError();
    const std::string_view value = text_.substr(pos, end - pos);
    // The search above stops at the first quote, even an escaped one, and the returned view is
    // never unescaped. Refusing backslashes keeps both shortcuts correct, and the written format
    // needs none.
    if (value.find('\\') != std::string_view::npos) throw DecryptError();
    pos = end + 1;
    return value;
  }
  template <class Out>
  static Out decode(std::string_view base64, std::size_t size) {
    Out bytes;
    try {
      // Chosen at compile time from the field's type, so a secret key is decoded directly into
      // wiping memory and never passes through plain Bytes.
      if constexpr (std::is_same_v<Out, SecretBytes>) {
        bytes = secretFromBase64(base64);
      } else {
        bytes = fromBase64(base64);
      }
    } catch (const Base64Error&) {
      throw DecryptError();
    }
    // The exact length is required because the keys are later handed to libsodium without one.
    if (bytes.size() != size) throw DecryptError();
    return bytes;
  }

  std::string_view text_;
};

}  // namespace

nlohmann::ordered_json publicKeysToJson(const PublicKeys& keys) {
  nlohmann::ordered_json json;
  json["box"] = keys.box;
  json["sign"] = keys.sign;
  return json;
}

PublicKeys publicKeysFromJson(const nlohmann::json& json) {
  // A missing member or one that is not a string throws nlohmann's own exception; the base64 is
  // not decoded here.
  return PublicKeys{json.at("box").get<std::string>(), json.at("sign").get<std::string>()};
}

void to_json(nlohmann::json& json, const PublicKeys& keys) { json = publicKeysToJson(keys); }
void from_json(const nlohmann::json& json, PublicKeys& keys) { keys = publicKeysFromJson(json); }

KeySet newKeySet() {
  requireSodium();
  KeySet keys;
  // The buffers must have their full size before the calls below, which write through raw pointers
  // and cannot grow them.
  keys.boxPk.resize(crypto_box_PUBLICKEYBYTES);
  keys.boxSk.resize(crypto_box_SECRETKEYBYTES);
  keys.signPk.resize(crypto_sign_PUBLICKEYBYTES);
  keys.signSk.resize(crypto_sign_SECRETKEYBYTES);
  crypto_box_keypair(keys.boxPk.data(), keys.boxSk.data());
  crypto_sign_keypair(keys.signPk.data(), keys.signSk.data());
  return keys;
}

PublicKeys publicKeysOf(const KeySet& keys) {
  return PublicKeys{toBase64(keys.boxPk), toBase64(keys.signPk)};
}

Envelope wrapKeySet(ByteView key, std::string_view accountId, const KeySet& keys) {
  // Built by hand so the secret keys never sit in an unwiped string.
  SecretString json;
  // Enough to avoid regrowth: the values take 44 + 88 + 44 + 44 = 220 characters, and names,
  // quotes, colons, commas and braces add 47, making 267.
  json.reserve(300);
  json.append("{");
  appendMember(json, "boxSk", keys.boxSk);
  appendMember(json, "signSk", keys.signSk);
  appendMember(json, "boxPk", keys.boxPk);
  appendMember(json, "signPk", keys.signPk);
  json.append("}");
  return encryptBytes(key, textBytes(json), accountTag(accountId));
}

KeySet unwrapKeySet(ByteView key, std::string_view accountId, const Envelope& wrapped) {
  const SecretBytes text = decryptBytes(key, wrapped, accountTag(accountId));
  FlatObjectReader reader(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  KeySet keys;
  keys.boxSk = reader.field<SecretBytes>("boxSk", crypto_box_SECRETKEYBYTES);
  keys.signSk = reader.field<SecretBytes>("signSk", crypto_sign_SECRETKEYBYTES);
  keys.boxPk = reader.field<Bytes>("boxPk", crypto_box_PUBLICKEYBYTES);
  keys.signPk = reader.field<Bytes>("signPk", crypto_sign_PUBLICKEYBYTES);
  return keys;
}

std::string sealTo(ByteView recipientBoxPk, ByteView message) {
  requireSodium();
  if (recipientBoxPk.size() != crypto_box_PUBLICKEYBYTES) {
    throw std::invalid_argument("recipient public key must be 32 bytes");
  }
  // A sealed box carries 48 extra bytes, an ephemeral public key and a tag, so a 32-byte message
  // becomes 80 bytes and 108 base64 characters.
  Bytes sealed(message.size() + crypto_box_SEALBYTES);
  if (crypto_box_seal(sealed.data(), message.data(), message.size(), recipientBoxPk.data()) != 0) {
    throw std::runtime_error("could not seal to this public key");
  }
  return toBase64(sealed);
}

SecretBytes openSealed(std::string_view sealedBase64, const KeySet& keys) {
  requireSodium();
  // Malformed base64 leaves as Base64Error, unlike the failures below, which share one
  // runtime_error message.
  const Bytes sealed = fromBase64(sealedBase64);
  // Checking the length first keeps the subtraction below from wrapping around; exactly 48 bytes
  // opens to an empty message.
  if (sealed.size() < crypto_box_SEALBYTES || keys.boxPk.size() != crypto_box_PUBLICKEYBYTES ||
      keys.boxSk.size() != crypto_box_SECRETKEYBYTES) {
    throw std::runtime_error("incorrect key pair for the given ciphertext");
  }
  SecretBytes opened(sealed.size() - crypto_box_SEALBYTES);
  if (crypto_box_seal_open(opened.data(), sealed.data(), sealed.size(), keys.boxPk.data(),
                           keys.boxSk.data()) != 0) {
    throw std::runtime_error("incorrect key pair for the given ciphertext");
  }
  return opened;
}

std::string signDetached(ByteView message, ByteView signSk) {
  requireSodium();
  if (signSk.size() != crypto_sign_SECRETKEYBYTES) {
    throw std::invalid_argument("signing key must be 64 bytes");
  }
  Bytes signature(crypto_sign_BYTES);
  // The length output is null because an Ed25519 signature has a fixed 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), signSk.data());
  return toBase64(signature);
}

bool verifyDetached(ByteView message, std::string_view signatureBase64, ByteView signPk) noexcept {
  try {
    requireSodium();
    const Bytes signature = fromBase64(signatureBase64);
    if (signature.size() != crypto_sign_BYTES || signPk.size() != crypto_sign_PUBLICKEYBYTES) {
      return false;
    }
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       signPk.data()) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string keySignatureMessage(std::string_view teamId, std::string_view accountId,
                                std::string_view box, std::string_view sign) {
  // The leading label differs in each message builder, so a signature made for one purpose does
  // not verify for another. Changing a label, the field order or a separator invalidates existing
  // signatures.
  std::string message = "zqr-confirm|v1|";
  message.append(teamId).append("|").append(accountId).append("|");
  message.append(box).append("|").append(sign);
  return message;
}

std::string roleStatementMessage(std::string_view teamId, std::string_view accountId, std::string_view box,
                                 std::string_view sign, std::string_view role, std::int64_t version) {
  std::string message = "zqr-role|v1|";
  message.append(teamId).append("|").append(accountId).append("|").append(box).append("|").append(sign);
  // The version is written in decimal, so statements that differ only in version need separate
  // signatures: role "admin" at version 2 ends in "|admin|2".
  message.append("|").append(role).append("|").append(std::to_string(version));
  return message;
}

std::string recoveryKeyMessage(std::string_view teamId, std::int64_t version, std::string_view pub) {
  std::string message = "zqr-recovery|v1|";
  message.append(teamId).append("|").append(std::to_string(version)).append("|").append(pub);
  return message;
}

std::string wrappedKeyMessage(std::string_view vaultId, std::int64_t keyVersion, std::string_view recipientBox,
                              std::string_view wrappedKey) {
  std::string message = "zqr-wrap|v1|";
  message.append(vaultId).append("|").append(std::to_string(keyVersion)).append("|");
  message.append(recipientBox).append("|").append(wrappedKey);
  return message;
}

bool boxPairMatches(ByteView secretKey, ByteView publicKey) noexcept {
  if (secretKey.size() != crypto_scalarmult_SCALARBYTES || publicKey.size() != crypto_scalarmult_BYTES) return false;
  unsigned char derived[crypto_scalarmult_BYTES];
  // Recomputes the public key from the secret one and compares the two, so no message has to be
  // sealed and opened to test the pair.
  if (crypto_scalarmult_base(derived, secretKey.data()) != 0) return false;
  const bool same = sodium_memcmp(derived, publicKey.data(), sizeof derived) == 0;
  sodium_memzero(derived, sizeof derived);
  return same;
}

std::string keyFingerprint(const PublicKeys& keys) {
  // Hashes the base64 text and not the decoded keys, so both sides must use the same encoding to
  // see the same fingerprint.
  const std::string text = keys.box + "|" + keys.sign;
  const std::string hex = toHexUpper(blake2b(textBytes(text), 10));
  std::string out;
  // Ten digest bytes give 20 hex digits, so `i` takes 0, 4, 8, 12 and 16; with a space before each
  // group but the first, the result has 24 characters.
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    if (i > 0) out.push_back(' ');
    out.append(hex, i, 4);
  }
  return out;
}

}  // namespace zqr::crypto
