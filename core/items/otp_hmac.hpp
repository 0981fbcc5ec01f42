#pragma once
// HMAC for one-time codes, kept behind one small function so the hash library can
// change without touching the code computation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "items/otp.hpp"

namespace zqr::items::detail {

// Writes HMAC(key, message) into `out` (at least 64 bytes) and returns its length,
// or 0 on failure.
size_t otpHmac(OtpAlgo algo, std::span<const uint8_t> key, std::span<const uint8_t> message,
               std::span<uint8_t> out);

}  // namespace zqr::items::detail
