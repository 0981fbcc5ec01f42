// Work moved off the core thread: the loop keeps running while it runs, the result and failures
// come back on the loop's thread, and the job's captures die on the background thread.
#include "runtime/worker.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "runtime/core_loop.hpp"
#include "runtime/tasks.hpp"

namespace zqr::runtime {
namespace {

TEST(OffCoreThread, TheLoopKeepsRunningAndTheResultComesBackOnItsThread) {
  asio::io_context io;
  std::promise<void> loopRan;
  auto loopRanSeen = loopRan.get_future().share();
  std::thread::id jobThread, resumedOn;
  // The job waits until a coroutine on the loop has run: with the loop blocked it would wait
  // out its generous limit and report false.
  auto work = [&]() -> asio::awaitable<bool> {
    auto job = [loopRanSeen, &jobThread] {
      jobThread = std::this_thread::get_id();
      return loopRanSeen.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    bool sawLoop = co_await offCoreThread(job);
    resumedOn = std::this_thread::get_id();
    co_return sawLoop;
  };
  auto meanwhile = [&]() -> asio::awaitable<void> {
    co_await sleepFor(std::chrono::milliseconds(1));
    loopRan.set_value();
  };
  asio::co_spawn(io, meanwhile(), asio::detached);
  EXPECT_TRUE(blockOn(io, work()));
  EXPECT_NE(jobThread, std::this_thread::get_id());
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(OffCoreThread, AFailureIsRethrownToTheCaller) {
  asio::io_context io;
  auto work = [&]() -> asio::awaitable<int> {
    auto job = []() -> int { throw std::invalid_argument("too little memory"); };
    co_return co_await offCoreThread(job);
  };
  EXPECT_THROW(blockOn(io, work()), std::invalid_argument);
}

// Stands for a wiping secret: records the thread that destroyed it.
struct Tracer {
  std::shared_ptr<std::atomic<std::thread::id>> diedOn = std::make_shared<std::atomic<std::thread::id>>();
  Tracer() = default;
  Tracer(const Tracer&) = default;
  Tracer(Tracer&& other) noexcept : diedOn(std::move(other.diedOn)) {}  // only the holder reports
  ~Tracer() {
    if (diedOn) diedOn->store(std::this_thread::get_id());
  }
};

TEST(OffCoreThread, TheJobsCapturesAreDestroyedOnTheBackgroundThread) {
  asio::io_context io;
  Tracer secret;
  auto diedOn = secret.diedOn;
  std::thread::id jobThread;
  auto work = [&]() -> asio::awaitable<int> {
    auto job = [copy = std::move(secret), &jobThread] {
      jobThread = std::this_thread::get_id();
      return 7;
    };
    co_return co_await offCoreThread(job);
  };
  EXPECT_EQ(blockOn(io, work()), 7);
  // Moves hand the record on; the one holder left was destroyed on the background thread.
  EXPECT_EQ(diedOn->load(), jobThread);
}

}  // namespace
}  // namespace zqr::runtime
