#pragma once
#include <cstdint>

namespace zqr::items {

// A uniformly random integer in [0, n) from the system's cryptographic source.
// 32-bit draws at or above floor(2^32 / n) * n are rejected, so there is no
// modulo bias. n must be in 1..2^32; anything else throws std::out_of_range("randInt range").
uint32_t randInt(int64_t n);

}  // namespace zqr::items
