/*
 * Draws 32-bit values from libsodium and redraws those that would favour small results.
 */
#include "items/random.hpp"

#include <sodium.h>

#include <stdexcept>

#include "crypto/sodium_init.hpp"

namespace zqr::items {

uint32_t randInt(int64_t n) {
  constexpr uint64_t kRange = uint64_t{1} << 32;
  if (n <= 0 || static_cast<uint64_t>(n) > kRange) throw std::out_of_range("randInt range");
  crypto::initSodium();
  // For n = 10 the limit is 4294967290, so the six highest draws are rejected.
  const uint64_t limit = (kRange / static_cast<uint64_t>(n)) * static_cast<uint64_t>(n);
  for (;;) {
    const uint64_t v = randombytes_random();
    if (v < limit) return static_cast<uint32_t>(v % static_cast<uint64_t>(n));
  }
}

}  // namespace zqr::items
