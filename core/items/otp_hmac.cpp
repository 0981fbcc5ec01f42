/*
 * Computes an HMAC with OpenSSL, using the hash chosen by the OTP algorithm, straight into the
 * caller's buffer.
 */
#include "items/otp_hmac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace zqr::items::detail {

size_t otpHmac(OtpAlgo algo, std::span<const uint8_t> key, std::span<const uint8_t> message,
               std::span<uint8_t> out) {
  const EVP_MD* md = algo == OtpAlgo::sha512 ? EVP_sha512() : algo == OtpAlgo::sha256 ? EVP_sha256() : EVP_sha1();
  // HMAC is not told the buffer's size, so a short `out` must be refused before it writes.
  if (out.size() < static_cast<size_t>(EVP_MD_get_size(md))) return 0;
  unsigned int len = 0;
  if (!HMAC(md, key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &len))
    return 0;
  return len;
}

}  // namespace zqr::items::detail
