/*
 * Runs sodium_init once and keeps its outcome, so that requireSodium can check readiness with a
 * single atomic read.
 */
#include "crypto/sodium_init.hpp"

#include <sodium.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace zqr::crypto {
namespace {
std::once_flag startOnce;
std::atomic<int> startResult{1};  // 1: not started, 0: ready, -1: failed
}  // namespace

void initSodium() {
  // sodium_init returns 1 if the library was already started, so only a negative result is a
  // failure. The lambda returns normally even then, so a failed start is not retried.
  std::call_once(startOnce, [] { startResult = sodium_init() < 0 ? -1 : 0; });
  if (startResult.load() != 0) throw std::runtime_error("The crypto library could not start");
}

void requireSodium() {
  if (startResult.load() != 0) throw std::runtime_error("Call initSodium() first");
}

}  // namespace zqr::crypto
