#include "bridge/core_thread.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <future>
#include <stdexcept>
#include <thread>

namespace zqr::bridge {

struct CoreThread::State {
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::thread thread;
};

CoreThread::CoreThread() : state_(std::make_unique<State>()) {
  state_->thread = std::thread([s = state_.get()] {
    for (;;) {
      try {
        s->context.run();
        return;
      } catch (...) {
        // A handler that throws must not take the whole core down; keep serving.
      }
    }
  });
}

CoreThread::~CoreThread() {
  state_->guard.reset();
  state_->context.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void CoreThread::post(std::function<void()> work) { asio::post(state_->context, std::move(work)); }

bool CoreThread::onCoreThread() const { return std::this_thread::get_id() == state_->thread.get_id(); }

void CoreThread::runAndWait(std::function<void()> work) {
  if (onCoreThread()) throw std::logic_error("runAndWait called on the core thread");
  std::promise<void> done;
  auto future = done.get_future();
  post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  future.get();
}

asio::io_context& CoreThread::context() { return state_->context; }

}  // namespace zqr::bridge
