/*
 * Turns a 16-byte account secret into text a person can write down, and typed text back into the
 * secret. Formatting appends a hash byte, encodes the 17 bytes and cuts the result into groups;
 * parsing normalises, checks the length, decodes and compares that byte again. Both directions
 * share the alphabet, the prefix and the check byte, so changing one of these makes keys already
 * written down unreadable.
 */
#include "crypto/account_key.hpp"

#include <stdexcept>

#include "crypto/hashes.hpp"
#include "crypto/random.hpp"
#include "crypto/unicode_text.hpp"

namespace zqr::crypto {
namespace {

constexpr std::size_t encodedLength = 28;  // 17 bytes = 136 bits = 27 * 5 + 1
constexpr std::size_t groupLength = 7;

int alphabetValue(char c) {
  const auto position = accountKeyAlphabet.find(c);
  return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

// One byte catches all but about 1 in 256 random mistakes.
std::uint8_t checkByteOf(ByteView secret) { return sha256Secret(secret)[0]; }

}  // namespace

SecretString base32Encode(ByteView bytes) {
  SecretString out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  unsigned accumulator = 0;
  int bits = 0;
  for (std::uint8_t byte : bytes) {
    // At most 4 bits wait from the previous byte, so 12 bits hold everything. The byte 0xFF gives
    // 31 ("Z") and leaves 111, which is padded to 11100, or 28 ("W").
    accumulator = ((accumulator << 8) | byte) & 0xFFFu;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(accountKeyAlphabet[(accumulator >> bits) & 31u]);
    }
  }
  if (bits > 0) out.push_back(accountKeyAlphabet[(accumulator << (5 - bits)) & 31u]);
  accumulator = 0;
  return out;
}

SecretBytes base32Decode(std::string_view text, std::size_t length) {
  SecretBytes out;
  out.reserve(length);
  unsigned accumulator = 0;
  int bits = 0;
  for (char c : text) {
    const int value = alphabetValue(c);
    if (value < 0) throw std::runtime_error("Invalid character in account key");
    // At most 7 waiting bits plus 5 new ones fit the mask. The cast to one byte below drops bits
    // already written.
    accumulator = ((accumulator << 5) | static_cast<unsigned>(value)) & 0x1FFFu;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      if (out.size() < length) out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
    }
  }
  accumulator = 0;
  if (out.size() < length) throw std::runtime_error("Account key is too short");
  return out;
}

SecretString normaliseAccountKey(std::string_view typed) {
  const SecretString upper = upperCase(typed);
  SecretString kept;
  kept.reserve(upper.size());
  for (char c : upper) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) kept.push_back(c);
  }
  if (kept.view().starts_with("ZQ1")) kept.erase(0, 3);
  for (char& c : kept) {
    // The alphabet lacks these four letters, so each is read as a character it does contain.
    if (c == 'I' || c == 'L') c = '1';
    else if (c == 'O') c = '0';
    else if (c == 'U') c = 'V';
  }
  return kept;
}

AccountKey newAccountKey() {
  AccountKey key;
  key.secret = randomSecret(accountKeySecretLength);
  key.formatted = formatAccountKey(key.secret);
  return key;
}

SecretString formatAccountKey(ByteView secret) {
  if (secret.size() != accountKeySecretLength) {
    throw std::invalid_argument("account key secret must be 16 bytes");
  }
  SecretBytes withCheck(secret.begin(), secret.end());
  withCheck.push_back(checkByteOf(secret));
  const SecretString encoded = base32Encode(withCheck);
  SecretString out("ZQ1");
  // 28 characters make four groups, each with a dash in front: 3 + 4 * 8 = 35 characters in all.
  for (std::size_t i = 0; i < encoded.size(); i += groupLength) {
    out.push_back('-');
    out.append(encoded, i, groupLength);
  }
  return out;
}

SecretBytes parseAccountKey(std::string_view typed) {
  const SecretString normalised = normaliseAccountKey(typed);
  if (normalised.size() != encodedLength) {
    throw std::runtime_error("An account key has 28 characters after \u201cZQ1\u201d.");
  }
  // 28 characters carry 140 bits; the 17 bytes use 136 of them.
  SecretBytes bytes = base32Decode(normalised, accountKeySecretLength + 1);
  SecretBytes secret(bytes.begin(), bytes.begin() + accountKeySecretLength);
  if (checkByteOf(secret) != bytes[accountKeySecretLength]) {
    throw std::runtime_error("That account key has a typo. Check it against your Recovery Kit.");
  }
  return secret;
}

}  // namespace zqr::crypto
