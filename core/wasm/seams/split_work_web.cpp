// Splitting work on the web: the core has one thread in its worker, so the whole range runs here
// (the native build shares it with a second thread, core/runtime/split_work.cpp).
#include "runtime/split_work.hpp"

namespace zqr::runtime {

void splitAcrossCores(std::size_t count, std::size_t, const std::function<void(std::size_t, std::size_t)>& work) {
  if (count > 0) work(0, count);
}

}  // namespace zqr::runtime
