#pragma once
// Time-based one-time passwords (RFC 6238) from a stored base32 secret or an
// otpauth:// link.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"
#include "items/item.hpp"

namespace zqr::items {

enum class OtpAlgo { sha1, sha256, sha512 };

struct OtpParams {
  std::string secret;  // base32 text of the key
  int digits = 6;      // 6, 7 or 8
  int period = 30;     // seconds, 10 to 300
  OtpAlgo algo = OtpAlgo::sha1;
};

struct OtpCode {
  std::string code;  // exactly `digits` decimal digits
  int remain = 0;    // seconds until the code changes, 1 to period
  int period = 30;
};

// Key bytes live in memory that is wiped when released.
using OtpKey = SecretBytes;

// The parameters of a stored secret; an otpauth:// link supplies its own, a bare
// secret takes the defaults. Out-of-range digits and periods take the defaults.
OtpParams parseOtp(std::string_view stored);

// Lenient base32: case, spaces, hyphens, padding and characters outside the
// alphabet are ignored; leftover bits at the end are dropped.
OtpKey decodeOtpSecret(std::string_view base32);

// The code at `timeMs`, or nothing when the key is shorter than 5 bytes (or the
// HMAC cannot be computed).
std::optional<OtpCode> totpCode(std::string_view stored, int64_t timeMs);
inline std::optional<OtpCode> totpCode(std::string_view stored) { return totpCode(stored, nowMs()); }

// True when a code can be computed from the stored text.
bool isValidOtp(std::string_view stored);

// "123 456" for six digits; other lengths unchanged.
std::string formatOtpCode(std::string_view code);

}  // namespace zqr::items
