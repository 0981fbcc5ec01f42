#pragma once
// The network thread behind curlFetch: submit() hands a request to it, the callback runs on
// the network thread once the transfer ends, cancel() aborts a transfer still running.
#include <cstdint>
#include <functional>

#include "runtime/http.hpp"

namespace zqr::runtime {

class HttpEngine {
 public:
  using Done = std::function<void(HttpResponse)>;

  static HttpEngine& instance();

  // Returns an id for cancel(). `done` is called exactly once, on the network thread.
  std::uint64_t submit(HttpRequest request, Done done);
  // Ends the transfer with FetchFailure::aborted unless it has already finished.
  void cancel(std::uint64_t id);

  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;
  ~HttpEngine();

 private:
  HttpEngine();
  struct Impl;
  Impl* impl_;
};

}  // namespace zqr::runtime
