/*
 * Bounded parallelism comes from a few worker coroutines that draw tasks from one shared pool
 * until it is empty. A failing task is recorded and its worker carries on, so the error surfaces
 * only after the last task.
 */
#include "runtime/tasks.hpp"

#include <asio/this_coro.hpp>

#include <memory>
#include <variant>

#include "runtime/shared.hpp"

namespace zqr::runtime {

asio::awaitable<void> runLimited(std::vector<Task> tasks, std::size_t limit) {
  if (tasks.empty()) co_return;
  auto ex = co_await asio::this_coro::executor;
  struct Pool {
    std::vector<Task> tasks;
    std::size_t next = 0;
    std::exception_ptr firstError;
  };
  auto pool = std::make_shared<Pool>();
  pool->tasks = std::move(tasks);
  std::size_t workers = std::min(std::max<std::size_t>(limit, 1), pool->tasks.size());
  std::vector<Shared<std::monostate>> running;
  for (std::size_t w = 0; w < workers; ++w) {
    running.push_back(Shared<std::monostate>::start(ex, [pool]() -> asio::awaitable<std::monostate> {
      // Nothing suspends between this test and the increment, so on the core thread two workers
      // can't take the same task.
      while (pool->next < pool->tasks.size()) {
        auto& task = pool->tasks[pool->next++];
        try {
          co_await task();
        } catch (...) {
          if (!pool->firstError) pool->firstError = std::current_exception();
        }
      }
      co_return std::monostate{};
    }));
  }
  for (auto& r : running) co_await r.wait();
  if (pool->firstError) std::rethrow_exception(pool->firstError);
}

asio::awaitable<void> sleepFor(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(delay);
  // as_tuple hands a timer error back as a value, so a cancelled wait ends quietly instead of
  // throwing.
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace zqr::runtime
