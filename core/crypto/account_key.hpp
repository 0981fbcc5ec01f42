#pragma once
// The account key: 16 random bytes plus a check byte, written as
// "ZQ1-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX" in a 32-character alphabet without I, L, O and U.

#include <cstddef>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

inline constexpr std::string_view accountKeyAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t accountKeySecretLength = 16;

struct AccountKey {
  SecretBytes secret;       // what enters key derivation
  SecretString formatted;   // what is shown, printed and remembered
};

// The bytes as one bit string, 5 bits per character, the last character zero-filled.
SecretString base32Encode(ByteView bytes);
// Exactly `length` bytes from `text`; extra bits are ignored. Throws "Invalid character in
// account key" or "Account key is too short".
SecretBytes base32Decode(std::string_view text, std::size_t length);

// Upper-cases, keeps only 0-9 and A-Z, drops one leading "ZQ1", then reads I and L as 1,
// O as 0 and U as V.
SecretString normaliseAccountKey(std::string_view typed);

AccountKey newAccountKey();
// Throws "account key secret must be 16 bytes" for any other length.
SecretString formatAccountKey(ByteView secret);
// The 16 secret bytes of a typed key, or an error whose message the user can act on.
SecretBytes parseAccountKey(std::string_view typed);

}  // namespace zqr::crypto
