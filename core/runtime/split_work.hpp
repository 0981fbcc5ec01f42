#pragma once
// Work that can be cut into independent pieces (opening thousands of items after a sync) shared
// with the second core: the caller's thread does one half, a short-lived thread the other, and
// the call returns when both are done, so callers never see the other thread.
#include <cstddef>
#include <functional>

namespace zqr::runtime {

// Calls `work(begin, end)` over [0, count) in two halves at once when `count` is at least
// `minCount` and the machine has more than one core; otherwise once, on this thread. `work` must
// not throw and may touch only what belongs to its own range (shared inputs read-only).
void splitAcrossCores(std::size_t count, std::size_t minCount, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace zqr::runtime
