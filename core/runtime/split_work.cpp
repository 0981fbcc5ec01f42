/*
 * Cuts the range at its midpoint, an odd spare index going to the new thread: 7 becomes [0, 3) and
 * [3, 7).
 */
#include "runtime/split_work.hpp"

#include <thread>

namespace zqr::runtime {

void splitAcrossCores(std::size_t count, std::size_t minCount, const std::function<void(std::size_t, std::size_t)>& work) {
  static const bool several = std::thread::hardware_concurrency() > 1;
  if (count < minCount || count < 2 || !several) {
    if (count > 0) work(0, count);
    return;
  }
  const std::size_t half = count / 2;
  std::thread other([&] { work(half, count); });
  work(0, half);
  other.join();
}

}  // namespace zqr::runtime
