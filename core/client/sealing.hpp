#pragma once
// How the client seals its records: JSON values in envelopes bound to "zqr|{context}|{version}",
// vault keys sealed to key sets.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "crypto/bytes.hpp"
#include "crypto/key_set.hpp"

namespace zqr::client {

// Envelope JSON {v, n, c} of `value` under `key` and the tag of `context` and `version`.
nlohmann::json sealJson(ByteView key, const nlohmann::json& value, const std::string& context, std::int64_t version);
// The value inside an envelope; throws DecryptError (or "Unsupported ciphertext version").
nlohmann::json openJson(ByteView key, const nlohmann::json& envelope, const std::string& context, std::int64_t version);
// The same, decrypting through `scratch` (see crypto::decryptJson): for loading many records.
nlohmann::json openJson(ByteView key, const nlohmann::json& envelope, const std::string& context, std::int64_t version,
                        SecretBytes& scratch);
// The vault key in a `wrappedKey` (a sealed box to the account's box key).
SecretBytes openVaultKey(const std::string& wrappedKey, const crypto::KeySet& keys);

}  // namespace zqr::client
