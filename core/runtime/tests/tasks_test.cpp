/*
 * Checks the task pool and the single-flight Shared on a local io_context, with short sleeps
 * standing in for real work. The sleeps decide which coroutines overlap and in what order they
 * end, so their lengths matter relative to one another.
 */
#include "runtime/tasks.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <stdexcept>

#include "runtime/core_loop.hpp"
#include "runtime/shared.hpp"

namespace zqr::runtime {
namespace {

TEST(RunLimited, NeverExceedsTheLimitAndRunsEveryTask) {
  asio::io_context io;
  int inFlight = 0, peak = 0, finished = 0;
  std::vector<Task> tasks;
  for (int i = 0; i < 10; ++i) {
    tasks.push_back([&]() -> asio::awaitable<void> {
      peak = std::max(peak, ++inFlight);
      // The suspension lets other workers start; without it tasks would run one by one and the
      // peak would stay at 1.
      co_await sleepFor(std::chrono::milliseconds(5));
      --inFlight;
      ++finished;
    });
  }
  blockOn(io, runLimited(std::move(tasks), 4));
  EXPECT_EQ(finished, 10);
  EXPECT_EQ(peak, 4);
}

TEST(RunLimited, FinishesTheOthersThenRaisesTheFirstFailure) {
  asio::io_context io;
  int finished = 0;
  std::vector<Task> tasks;
  tasks.push_back([&]() -> asio::awaitable<void> {
    co_await sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("first");
  });
  tasks.push_back([&]() -> asio::awaitable<void> {
    co_await sleepFor(std::chrono::milliseconds(20));
    throw std::runtime_error("second");
  });
  for (int i = 0; i < 3; ++i) {
    tasks.push_back([&]() -> asio::awaitable<void> {
      co_await sleepFor(std::chrono::milliseconds(5));
      ++finished;
    });
  }
  try {
    // With two workers, the first failure at about 1 ms frees one to run the three 5 ms tasks,
    // while the other sleeps until its own failure at 20 ms.
    blockOn(io, runLimited(std::move(tasks), 2));
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(finished, 3);
}

TEST(Shared, ConcurrentAwaitersShareOneRunAndItsError) {
  asio::io_context io;
  int runs = 0;
  auto ok = Shared<int>::start(io.get_executor(), [&]() -> asio::awaitable<int> {
    ++runs;
    co_await sleepFor(std::chrono::milliseconds(5));
    co_return 42;
  });
  auto both = [&]() -> asio::awaitable<int> {
    int a = co_await ok.wait();
    // The run is already over here, so this returns the stored 42 at once; the sum is 84 with
    // `runs` still 1.
    int b = co_await ok.wait();
    co_return a + b;
  };
  EXPECT_EQ(blockOn(io, both()), 84);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(ok.done());

  auto bad = Shared<int>::start(io.get_executor(), []() -> asio::awaitable<int> {
    throw std::runtime_error("boom");
    // Never reached, but its presence makes the lambda a coroutine.
    co_return 0;
  });
  EXPECT_THROW(blockOn(io, bad.wait()), std::runtime_error);
  // The stored exception stays in the shared state, so a later wait throws it again.
  EXPECT_THROW(blockOn(io, bad.wait()), std::runtime_error);
}

}  // namespace
}  // namespace zqr::runtime
