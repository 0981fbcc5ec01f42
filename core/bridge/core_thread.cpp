#include "bridge/core_thread.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include "runtime/core_loop.hpp"

namespace zqr::bridge {

// The runtime's core thread (it also starts the network layer first); this adds what front ends
// need around it: knowing whether they are on it, and waiting for work posted to it.
struct CoreThread::State {
  runtime::CoreThread thread;
  std::thread::id id;
};

CoreThread::CoreThread() : state_(std::make_unique<State>()) {
  std::promise<std::thread::id> started;
  state_->thread.post([&] { started.set_value(std::this_thread::get_id()); });
  state_->id = started.get_future().get();
}

CoreThread::~CoreThread() = default;

void CoreThread::post(std::function<void()> work) {
  // A handler that throws must not take the whole core down.
  state_->thread.post([work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
  });
}

bool CoreThread::onCoreThread() const { return std::this_thread::get_id() == state_->id; }

void CoreThread::runAndWait(std::function<void()> work) {
  if (onCoreThread()) throw std::logic_error("runAndWait called on the core thread");
  std::promise<void> done;
  auto future = done.get_future();
  state_->thread.post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  future.get();
}

asio::io_context& CoreThread::context() { return state_->thread.context(); }

}  // namespace zqr::bridge
