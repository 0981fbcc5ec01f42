#include "runtime/core_loop.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "runtime/http.hpp"

namespace zqr::runtime {

bool runUntil(asio::io_context& io, const std::function<bool()>& stop, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer tick(io);
  while (!stop()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // A short timer keeps run_one from blocking past the deadline when nothing else is due.
    tick.expires_after(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    tick.async_wait([](const std::error_code&) {});
    if (io.stopped()) io.restart();
    io.run_one();
  }
  return true;
}

CoreThread::CoreThread() {
  startNetwork();  // curl's global start must precede the thread
  guard_.emplace(io_.get_executor());
  thread_ = std::thread([this] {
    io_.run();
    ranOut_.set_value();
  });
}

CoreThread::~CoreThread() {
  // Work still under way (a sign-out, a request in flight) finishes first: the network thread
  // posts each answer to this loop, and one arriving after the loop is gone would touch freed
  // memory. Bounded, so an unreachable service cannot hold up the program's exit.
  guard_.reset();
  if (ranOut_.get_future().wait_for(std::chrono::seconds(3)) != std::future_status::ready) io_.stop();
  if (thread_.joinable()) thread_.join();
}

void CoreThread::post(std::function<void()> fn) { asio::post(io_, std::move(fn)); }

}  // namespace zqr::runtime
