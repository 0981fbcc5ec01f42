// Work split across both cores: every index is handed out exactly once, to one of two ranges,
// and the call returns only after both are done.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/split_work.hpp"

namespace zqr::runtime {
namespace {

TEST(SplitAcrossCores, EveryIndexOnceWhetherSplitOrNot) {
  struct Case {
    std::size_t count;
    std::size_t minCount;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {1000, 1}, {1000, 1001}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<int> calls = 0;
    splitAcrossCores(c.count, c.minCount, [&](std::size_t begin, std::size_t end) {
      ++calls;
      for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i], 1) << c.count << " at " << i;
    const bool split = c.count >= 2 && c.count >= c.minCount && std::thread::hardware_concurrency() > 1;
    EXPECT_EQ(calls, c.count == 0 ? 0 : split ? 2 : 1) << c.count;
  }
}

}  // namespace
}  // namespace zqr::runtime
