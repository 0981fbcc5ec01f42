// Heavy computations on the web: the core itself runs in a Web Worker, away from the page, so a
// job runs at once on the core's one thread (the native build hands it to a background thread,
// core/runtime/worker.cpp). Its captures are destroyed right after it ran, as there.
#include "runtime/worker.hpp"

namespace zqr::runtime {

void submitToWorker(std::function<void()> job) {
  job();
  job = nullptr;
}

}  // namespace zqr::runtime
