/*
 * Turns JSON values into encrypted envelopes and back, and unseals vault keys with the account's
 * key set. Sealing and opening build the domain tag from the same context and version, so an
 * envelope opens only with the key, context and version it was sealed under.
 */
#include "client/sealing.hpp"

#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"

namespace zqr::client {

nlohmann::json sealJson(ByteView key, const nlohmann::json& value, const std::string& context, std::int64_t version) {
  // The signed version is cast to unsigned for the tag, and both openJson overloads must cast it
  // the same way or the tags would differ.
  auto envelope = crypto::encryptJson(key, value, crypto::domainTag(context, static_cast<std::uint64_t>(version)));
  nlohmann::json out;
  crypto::to_json(out, envelope);
  return out;
}

nlohmann::json openJson(ByteView key, const nlohmann::json& envelope, const std::string& context, std::int64_t version) {
  auto parsed = crypto::envelopeFromJson(envelope);
  return crypto::decryptJson(key, parsed, crypto::domainTag(context, static_cast<std::uint64_t>(version)));
}

nlohmann::json openJson(ByteView key, const nlohmann::json& envelope, const std::string& context, std::int64_t version,
                        SecretBytes& scratch) {
  auto parsed = crypto::envelopeFromJson(envelope);
  return crypto::decryptJson(key, parsed, crypto::domainTag(context, static_cast<std::uint64_t>(version)), scratch);
}

SecretBytes openVaultKey(const std::string& wrappedKey, const crypto::KeySet& keys) {
  return crypto::openSealed(wrappedKey, keys);
}

}  // namespace zqr::client
