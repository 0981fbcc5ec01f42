// The core thread on the web: the worker's own thread, its io_context driven from the JavaScript
// event loop (the native build runs the loop on a dedicated thread, core/bridge/core_thread.cpp).
// Every way into the module (a command, a finished fetch, a timer tick) ends with zqr_drive, which
// runs what is ready; while timers are pending, js_bridge.js ticks it again shortly after.
#include <emscripten.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "bridge/core_thread.hpp"

namespace zqr::bridge {
namespace {

EM_JS(void, zqr_js_schedule_drive, (), { zqrScheduleDrive(); });

asio::io_context* driven = nullptr;  // the one core of this module

}  // namespace

struct CoreThread::State {
  asio::io_context io;
};

CoreThread::CoreThread() : state_(std::make_unique<State>()) { driven = &state_->io; }

CoreThread::~CoreThread() {
  if (driven == &state_->io) driven = nullptr;
}

void CoreThread::post(std::function<void()> work) {
  // A handler that throws must not take the whole core down.
  asio::post(state_->io, [work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
  });
  zqr_js_schedule_drive();
}

bool CoreThread::onCoreThread() const { return true; }

// There is no other thread to wait for: the work runs now.
void CoreThread::runAndWait(std::function<void()> work) { work(); }

asio::io_context& CoreThread::context() { return state_->io; }

}  // namespace zqr::bridge

// Runs every handler that is ready; 1 while work remains that a later tick must look at (timers).
extern "C" EMSCRIPTEN_KEEPALIVE int zqr_drive() {
  auto* io = zqr::bridge::driven;
  if (!io) return 0;
  if (io->stopped()) io->restart();
  io->poll();
  return io->stopped() ? 0 : 1;
}
