#pragma once
// Heavy computations (key derivation) off the core thread: one background thread runs them one
// after the other, and each result is posted back to the executor of the coroutine that asked,
// so the core thread keeps answering meanwhile and callers never see another thread.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zqr::runtime {

// Runs `job` on the background thread. The job is destroyed there right after it ran, so
// secrets it holds by value (wiping types) are wiped on that thread before anything else runs.
void submitToWorker(std::function<void()> job);

// Runs `job()` on the background thread and resumes the caller on its own executor with the
// result, or rethrows what `job` threw. The caller's loop keeps running (a work guard holds it
// until the result is back). `job` owns copies of what it needs: the caller may be gone when it
// runs, and its captures are destroyed on the background thread.
//
// The job is taken over from a named variable (`auto job = [...]{...}; co_await
// offCoreThread(job);`), never a temporary: GCC 12 destroys a lambda temporary inside a
// co_await expression twice (a bitwise copy and the original), which frees its captures twice.
// Taking an lvalue reference makes a temporary a compile error.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> offCoreThread(Work& job) {
  using T = std::invoke_result_t<Work&>;
  static_assert(!std::is_void_v<T>, "offCoreThread needs a result");
  // The job lives in one slot that the background thread empties: asio may copy the initiation,
  // and a copy of the job would die on the caller's thread instead.
  auto slot = std::make_shared<std::optional<Work>>(std::move(job));
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, T)>(
      [slot](auto handler) {
        using Handler = decltype(handler);
        auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
        auto held = std::make_shared<Handler>(std::move(handler));
        submitToWorker([held, guard = std::move(guard), slot]() mutable {
          std::exception_ptr error;
          std::optional<T> result;
          try {
            result.emplace((**slot)());
          } catch (...) {
            error = std::current_exception();
          }
          slot->reset();  // the inputs are destroyed (and wiped) here, on this thread
          auto ex = guard.get_executor();
          // The handler moves along with the result: it must live and die on the caller's thread.
          asio::post(ex, [held = std::move(held), guard = std::move(guard), error, result = std::move(result)]() mutable {
            (*held)(error, result ? std::move(*result) : T{});
          });
        });
      },
      asio::use_awaitable);
}

}  // namespace zqr::runtime
