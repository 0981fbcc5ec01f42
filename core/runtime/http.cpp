/*
 * Turns the engine's callback interface into something a coroutine can await. curlFetch suspends
 * its caller, asyncFetch submits the request, and the engine's answer is posted to the caller's
 * executor, where the coroutine resumes. Cancelling the coroutine is passed on to the engine by
 * transfer id.
 */
#include "runtime/http.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

#include "runtime/http_engine.hpp"

namespace zqr::runtime {
namespace {

template <class Token>
auto asyncFetch(HttpRequest request, Token&& token) {
  return asio::async_initiate<Token, void(HttpResponse)>(
      [](auto handler, HttpRequest req) {
        using Handler = decltype(handler);
        // Keeps the executor's loop from running out of work while the transfer is known only to
        // the engine.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto slot = asio::get_associated_cancellation_slot(handler);
        // A use_awaitable handler can only be moved; sharing it lets the callback that holds it be
        // copied.
        auto held = std::make_shared<Handler>(std::move(handler));
        auto id = HttpEngine::instance().submit(std::move(req), [held, work](HttpResponse response) mutable {
          auto ex = work.get_executor();
          asio::post(ex, [held, work = std::move(work), response = std::move(response)]() mutable {
            auto s = asio::get_associated_cancellation_slot(*held);
            // Removes the cancel handler of the finished transfer before the coroutine resumes and
            // uses the slot for its next operation.
            if (s.is_connected()) s.clear();
            (*held)(std::move(response));
          });
        });
        // A cancel that arrives after the transfer finished is ignored by the engine.
        if (slot.is_connected()) slot.assign([id](asio::cancellation_type) { HttpEngine::instance().cancel(id); });
      },
      token, std::move(request));
}

}  // namespace

asio::awaitable<HttpResponse> curlFetch(HttpRequest request) {
  co_return co_await asyncFetch(std::move(request), asio::use_awaitable);
}

void startNetwork() { (void)HttpEngine::instance(); }

std::string urlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works on bytes, so "é" becomes "%C3%A9". Being unsigned, c >> 4 stays within 0 to 15 and is a
  // valid index into hex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace zqr::runtime
