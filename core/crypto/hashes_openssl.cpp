// SHA-1 and HMAC over any digest through OpenSSL (the native build; the web build's are in
// core/wasm/seams/hashes_web.cpp).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "crypto/hashes.hpp"

namespace zqr::crypto {
namespace {

// The returned digest objects belong to OpenSSL and are not freed here. The throw after the switch
// is reached only by a value outside the three enumerators.
const EVP_MD* digestOf(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::sha1: return EVP_sha1();
    case HashAlgorithm::sha256: return EVP_sha256();
    case HashAlgorithm::sha512: return EVP_sha512();
  }
  throw std::invalid_argument("unknown hash algorithm");
}

}  // namespace

Bytes sha1(ByteView data) {
  // EVP_Digest is not told the size of its output buffer, so the vector must already hold SHA-1's
  // 20 bytes.
  Bytes out(20);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1 failed");
  }
  return out;
}

SecretBytes hmac(HashAlgorithm algorithm, ByteView key, ByteView message) {
  const EVP_MD* md = digestOf(algorithm);
  SecretBytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  // An empty view may have a null data pointer, which OpenSSL's HMAC interface can take as no key
  // given. This byte supplies a real address, and the length stays 0, so it is not hashed.
  static const std::uint8_t nothing = 0;
  if (HMAC(md, key.empty() ? &nothing : key.data(), static_cast<int>(key.size()), message.data(),
           message.size(), out.data(), &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  out.resize(length);
  return out;
}

}  // namespace zqr::crypto
