#include "crypto/bytes.hpp"

#include <sodium.h>

namespace zqr::crypto {

void wipeMemory(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

}  // namespace zqr::crypto
