#pragma once

namespace zqr::crypto {

// Starts libsodium once for the life of the process; concurrent and later callers
// share that one start and its outcome. Throws std::runtime_error if it cannot start.
void initSodium();

// Throws "Call initSodium() first" unless initSodium() has succeeded.
void requireSodium();

}  // namespace zqr::crypto
