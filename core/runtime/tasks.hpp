#pragma once
// Timers and bounded parallelism for core-thread coroutines.
#include <asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <vector>

namespace zqr::runtime {

using Task = std::function<asio::awaitable<void>()>;

// Runs every task with at most `limit` of them in flight; returns when all have finished,
// then rethrows the first failure (in the order the failures happened), if any.
asio::awaitable<void> runLimited(std::vector<Task> tasks, std::size_t limit);

// Waits for `delay` on the current executor.
asio::awaitable<void> sleepFor(std::chrono::milliseconds delay);

}  // namespace zqr::runtime
