#pragma once
// The core thread and helpers to drive it.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <future>
#include <thread>
#include <type_traits>

namespace zqr::runtime {

// Runs `work` on `io` from the calling thread until it finishes and returns its result
// (or rethrows its exception). Other coroutines on `io` (polling, background syncs) make
// progress meanwhile and keep their state when this returns. For the command line and tests,
// where the calling thread is the core thread.
template <class T>
T blockOn(asio::io_context& io, asio::awaitable<T> work) {
  bool done = false;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) {
      error = e;
      done = true;
    });
    while (!done) {
      if (io.stopped()) io.restart();
      io.run_one();
    }
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T v) {
      error = e;
      if (!e) value.emplace(std::move(v));
      done = true;
    });
    while (!done) {
      if (io.stopped()) io.restart();
      io.run_one();
    }
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

// Runs `io` until `stop` returns true or `limit` passes; true when `stop` became true.
bool runUntil(asio::io_context& io, const std::function<bool()>& stop, std::chrono::milliseconds limit);

// A dedicated core thread for front ends with their own main loop (the desktop app): every
// core operation is posted here, results are handed back by the caller's own means.
class CoreThread {
 public:
  CoreThread();
  ~CoreThread();  // stops the loop and joins the thread
  CoreThread(const CoreThread&) = delete;
  CoreThread& operator=(const CoreThread&) = delete;

  asio::io_context& context() { return io_; }
  void post(std::function<void()> fn);

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::promise<void> ranOut_;  // set when the loop ran out of work
  std::thread thread_;
};

}  // namespace zqr::runtime
