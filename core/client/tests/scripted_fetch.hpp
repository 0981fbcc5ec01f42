#pragma once
// A connection that fails on cue, in front of the real service: the next request to a chosen
// route either never leaves (`before`) or reaches the service and loses its answer (`after`).
// This is how tests stop a multi-step change between its steps.
#include <memory>
#include <string>

#include "runtime/http.hpp"

namespace zqr::client::testing {

struct ScriptedFailure {
  enum class When { none, before, after };
  When when = When::none;
  std::string method;
  std::string pathEnd;  // the request URL ends with this
  int count = 1;        // how many matching requests fail (`none`: only counted)
  int seen = 0;         // matching requests so far
  int requests = 0;     // every request so far

  void arm(When w, std::string m, std::string path, int times = 1) {
    when = w;
    method = std::move(m);
    pathEnd = std::move(path);
    count = times;
    seen = 0;
  }
};

inline runtime::FetchFn scriptedFetch(std::shared_ptr<ScriptedFailure> script) {
  return [script](runtime::HttpRequest rq) -> asio::awaitable<runtime::HttpResponse> {
    ++script->requests;
    bool match = !script->method.empty() && rq.method == script->method && rq.url.ends_with(script->pathEnd);
    if (match) ++script->seen;
    bool hit = match && script->when != ScriptedFailure::When::none && script->seen <= script->count;
    runtime::HttpResponse lost;
    lost.failure = runtime::FetchFailure::network;
    if (hit && script->when == ScriptedFailure::When::before) co_return lost;
    auto answer = co_await runtime::curlFetch(std::move(rq));
    if (hit) co_return lost;
    co_return answer;
  };
}

}  // namespace zqr::client::testing
