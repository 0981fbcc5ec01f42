#pragma once
// Key derivation: Argon2id over the master password, HKDF mixing with the account key and
// e-mail address, recovery codes, share-link keys, and the KDF record the service stores.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

struct KdfParams {
  std::uint64_t opslimit;
  std::uint64_t memlimit;  // bytes
  bool operator==(const KdfParams&) const = default;
};

// New accounts and changed credentials.
inline constexpr KdfParams standardKdf{3, 268435456};
// Recovery codes always; sign-up when the standard set cannot run.
inline constexpr KdfParams lightKdf{4, 67108864};

inline constexpr std::size_t kdfSaltLength = 16;

// The `kdf` record: {alg, opslimit, memlimit, salt}.
struct KdfRecord {
  std::string alg = "argon2id13";
  std::uint64_t opslimit = standardKdf.opslimit;
  std::uint64_t memlimit = standardKdf.memlimit;
  Bytes salt;

  KdfParams params() const { return {opslimit, memlimit}; }
  // A fresh 16-byte salt with the given parameters.
  static KdfRecord fresh(const KdfParams& params);
};

nlohmann::ordered_json kdfToJson(const KdfRecord& record);
// Reads `opslimit`, `memlimit` and `salt`; `alg` is kept as sent (Argon2id is used whatever it says).
KdfRecord kdfFromJson(const nlohmann::json& json);
void to_json(nlohmann::json& json, const KdfRecord& record);
void from_json(const nlohmann::json& json, KdfRecord& record);

// Argon2id v1.3, 32 bytes, over the UTF-8 of the NFKD form of `password` (not trimmed).
SecretBytes stretchPassword(std::string_view password, ByteView salt, std::uint64_t opslimit,
                            std::uint64_t memlimit);

// The e-mail address as it enters derivations: trimmed and lower-cased.
SecretString normaliseEmail(std::string_view email);

struct AccountSecrets {
  SecretBytes auk;   // opens the account's key set
  SecretBytes srpX;  // the SRP private value
};

AccountSecrets deriveAccountSecrets(std::string_view masterPassword, ByteView accountKeySecret,
                                    std::string_view email, ByteView kdfSalt, ByteView srpSalt,
                                    std::uint64_t opslimit, std::uint64_t memlimit);

// Recovery codes: 15 random bytes in the account-key alphabet, "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX".
SecretString newRecoveryCode();
// Keeps ASCII letters and digits, upper-cases them, and puts "-" after every fourth character.
SecretString formatRecoveryCode(std::string_view code);
// The recovery key of a typed code (case and separators ignored, no character substitution).
// `params` exists for tests; real codes always use the light set.
SecretBytes deriveRecoveryKey(std::string_view code, ByteView codeSalt,
                              const KdfParams& params = lightKdf);
// Proves knowledge of the code to the service without revealing the recovery key.
SecretBytes codeAuth(ByteView recoveryKey);

// The key of a share link's payload; the recipient e-mail (if the link names one) is the salt.
SecretBytes deriveShareKey(ByteView linkSecret,
                           std::optional<std::string_view> recipientEmail = std::nullopt);

}  // namespace zqr::crypto
