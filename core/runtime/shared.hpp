#pragma once
// Single flight: one run of a coroutine whose result any number of awaiters share.
// Everything here lives on the core thread; nothing is synchronised.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zqr::runtime {

// A level-triggered event: wait() returns once set() has been called (at once if it was).
class Event {
 public:
  explicit Event(asio::any_io_executor ex) : timer_(std::move(ex)) {
    timer_.expires_at(asio::steady_timer::time_point::max());
  }
  void set() {
    isSet_ = true;
    timer_.cancel();
  }
  bool isSet() const { return isSet_; }
  asio::awaitable<void> wait() {
    while (!isSet_) co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  asio::steady_timer timer_;
  bool isSet_ = false;
};

template <class T>
class Shared {
 public:
  Shared() = default;

  // Starts `work` at once on `ex`; the run continues even if nobody waits for it.
  static Shared start(asio::any_io_executor ex, std::function<asio::awaitable<T>()> work) {
    Shared s;
    s.state_ = std::make_shared<State>(ex);
    asio::co_spawn(
        ex,
        [st = s.state_, work = std::move(work)]() -> asio::awaitable<void> {
          try {
            st->value.emplace(co_await work());
          } catch (...) {
            st->error = std::current_exception();
          }
          st->finished.set();
        },
        asio::detached);
    return s;
  }

  explicit operator bool() const { return state_ != nullptr; }
  bool done() const { return state_ && state_->finished.isSet(); }
  bool sameRunAs(const Shared& other) const { return state_ == other.state_; }

  // The run's value, or its exception rethrown, for every awaiter.
  asio::awaitable<T> wait() const {
    auto st = state_;  // keep the state alive across the suspension
    co_await st->finished.wait();
    if (st->error) std::rethrow_exception(st->error);
    co_return *st->value;
  }

 private:
  struct State {
    explicit State(asio::any_io_executor ex) : finished(std::move(ex)) {}
    Event finished;
    std::optional<T> value;
    std::exception_ptr error;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zqr::runtime
