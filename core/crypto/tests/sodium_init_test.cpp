/*
 * Starts the crypto library from eight threads at once, then checks after joining them that
 * requireSodium() accepts the result.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crypto/sodium_init.hpp"

using namespace zqr::crypto;

TEST(InitSodium, ConcurrentCallersShareOneStart) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the web core runs on one thread";
#endif
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { initSodium(); });
  for (auto& t : threads) t.join();
  EXPECT_NO_THROW(requireSodium());
}
